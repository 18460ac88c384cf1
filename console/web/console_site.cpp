/*
 * Answers the server endpoint: pages come from webPage, a joining big screen's greeting from
 * BigScreen, and a local browser's exports from JournalKeeper.
 */
#include "console_site.h"

#include "big_screen.h"
#include "journal_keeper.h"
#include "web_pages.h"

#include <nlohmann/json.hpp>

namespace console {

std::optional<WebSite::Page> ConsoleSite::page(std::string_view path, std::string_view host)
{
    return webPage(path, host);
}

std::string ConsoleSite::screenGreeting()
{
    return screen_.screenGreeting();
}

std::optional<WebSite::Page> ConsoleSite::localPage(std::string_view path)
{
    return journal_.exportPage(path);
}

std::string ConsoleSite::localScreenGreeting()
{
    std::string state = screenGreeting();
    // A greeting that does not end in '}' goes out unchanged; otherwise the local member goes in
    // before that brace, so {"a":1} becomes {"a":1,"local":{…}}.
    if (state.size() < 2 || state.back() != '}')
        return state;
    const nlohmann::json local = {{"scores", JournalKeeper::kScoresPath}, {"buzzes", JournalKeeper::kBuzzesPath}};
    state.insert(state.size() - 1, ",\"local\":" + local.dump());
    return state;
}

}  // namespace console
