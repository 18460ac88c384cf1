// The console's web site, the one WebSite the server endpoint asks: the two
// pages built in (web_pages.h) for everyone, a big screen greeted with the
// whole state (BigScreen::screenGreeting), and, to a browser on this machine
// only, the night's exports (JournalKeeper::exportPage) with a greeting that
// tells its big screen where they are.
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

class BigScreen;
class JournalKeeper;

class ConsoleSite : public WebSite
{
public:
    ConsoleSite(BigScreen& screen, JournalKeeper& journal) : screen_(screen), journal_(journal) {}

    std::optional<Page> page(std::string_view path, std::string_view host) override;
    std::string screenGreeting() override;
    std::optional<Page> localPage(std::string_view path) override;
    // The state as every screen is greeted with it, and last a "local" member
    // with where the exports are.
    std::string localScreenGreeting() override;

private:
    BigScreen& screen_;
    JournalKeeper& journal_;
};

}  // namespace console
