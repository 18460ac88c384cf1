// What the web side serves: the console's site (PageSite), and to a browser
// on this machine the night's exports (JournalKeeper::exportPage), with a
// greeting that tells its big screen where they are.
//
// Owned by Console; it outlives the form's endpoint, which asks it.
//
// Public: used outside console/web/ (Console).
#pragma once

#include "web_site.h"

#include <optional>
#include <string>
#include <string_view>

namespace console {

class JournalKeeper;

class LocalSite : public WebSite
{
public:
    LocalSite(WebSite& site, JournalKeeper& journal) : site_(site), journal_(journal) {}

    std::optional<Page> page(std::string_view path, std::string_view host) override;
    std::string screenGreeting() override;
    std::optional<Page> localPage(std::string_view path) override;
    // The state as every screen is greeted with it, and last a "local" member
    // with where the exports are.
    std::string localScreenGreeting() override;

private:
    WebSite& site_;
    JournalKeeper& journal_;
};

}  // namespace console
