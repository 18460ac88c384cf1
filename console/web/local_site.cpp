/*
 * Wraps another WebSite: its pages and greeting pass through unchanged, while local pages and the
 * local greeting add the journal's exports.
 */
#include "local_site.h"

#include "journal_keeper.h"

#include <nlohmann/json.hpp>

namespace console {

std::optional<WebSite::Page> LocalSite::page(std::string_view path, std::string_view host)
{
    return site_.page(path, host);
}

std::string LocalSite::screenGreeting()
{
    return site_.screenGreeting();
}

std::optional<WebSite::Page> LocalSite::localPage(std::string_view path)
{
    return journal_.exportPage(path);
}

std::string LocalSite::localScreenGreeting()
{
    std::string state = site_.screenGreeting();
    // The "local" member is inserted before the last brace only when the wrapped greeting ends in
    // '}'.
    if (state.size() < 2 || state.back() != '}')
        return state;
    const nlohmann::json local = {{"scores", JournalKeeper::kScoresPath}, {"buzzes", JournalKeeper::kBuzzesPath}};
    state.insert(state.size() - 1, ",\"local\":" + local.dump());
    return state;
}

}  // namespace console
