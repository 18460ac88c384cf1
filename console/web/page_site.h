// The console's web site: the WebSite the server endpoint asks for pages and
// for what a big screen that joins is sent first. The pages are the two
// built in (web_pages.h); the greeting is the big screen's whole state
// (BigScreen::screenGreeting).
//
// Owned by Console beside the BigScreen it reads; LocalSite serves it,
// with the night's exports added for a browser on this machine.
//
// Public: used outside console/web/ (Console).
#pragma once

#include "web_site.h"

#include <optional>
#include <string>
#include <string_view>

namespace console {

class BigScreen;

class PageSite : public WebSite
{
public:
    explicit PageSite(BigScreen& screen) : screen_(screen) {}

    std::optional<Page> page(std::string_view path, std::string_view host) override;
    std::string screenGreeting() override;

private:
    BigScreen& screen_;
};

}  // namespace console
