/*
 * Serves the built-in pages and greets a joining big screen with BigScreen's whole state.
 */
#include "page_site.h"

#include "big_screen.h"
#include "web_pages.h"

namespace console {

std::optional<WebSite::Page> PageSite::page(std::string_view path, std::string_view host)
{
    return webPage(path, host);
}

std::string PageSite::screenGreeting()
{
    return screen_.screenGreeting();
}

}  // namespace console
