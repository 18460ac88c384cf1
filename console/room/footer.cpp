#include "footer.h"

#include "console_form.h"
#include "guide.h"
#include "numbers.h"

#include <algorithm>
#include <string>

namespace console {
namespace {

struct Entry {
    std::string_view address;
    std::string_view interfaceName;
};

text::Text addressLine(std::string_view hostName, const std::vector<Entry>& entries, std::size_t shown,
                       std::size_t notShown, int port, bool withHint)
{
    // The name buzzers list when several consoles answer, so the host can
    // tell contestants which one is theirs.
    text::Text line = hostName.empty() ? "本机地址: " : text::join({"主机名: ", hostName, "  本机地址: "});
    for (std::size_t i = 0; i < shown; ++i)
        line = text::join({line, i ? "  " : "", entries[i].address, " (", entries[i].interfaceName, ")"});
    if (shown == 0)
        line += "(未连接网络)";
    if (notShown > 0)
        line = text::join({line, "  另有", text::integerToText(int(notShown)), "个地址未列出"});
    line = text::join({line, "  端口: ", text::integerToText(port)});
    if (withHint)
        line += "  (选手找不到时输入此地址)";
    return line;
}

// `join` (may be empty), then the guide's path from its end, as many whole
// folders as fit behind "…". Beside a join address the path goes when not
// even its file name fits: the join address matters more.
text::Text secondLine(std::string_view join, std::string_view path, const text::Text& first,
                      const FooterFits& fits)
{
    const std::string_view gap = join.empty() ? "" : "  ";
    auto line = [&](std::string_view shownPath) { return text::join({join, gap, "使用说明: ", shownPath}); };
    auto fitsWith = [&](const text::Text& second) { return fits(text::join({first, "\r\n", second})); };
    if (fitsWith(line(path)))
        return line(path);
    for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        const text::Text shortened = line(text::join({"…", path.substr(slash)}));
        if (fitsWith(shortened))
            return shortened;
    }
    if (!join.empty())
        return text::Text(join);
    return line(text::join({"…", path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/'))}));
}

}  // namespace

text::Text footerText(const std::vector<ui::NetworkInterface>& interfaces, int port, std::string_view hostName,
                      std::string_view guidePath, const FooterFits& fits, int webPort,
                      std::string_view warning)
{
    std::vector<Entry> physical, virtualOnes;
    for (const ui::NetworkInterface& i : interfaces)
        for (const std::string& a : i.addresses)
            (i.physical ? physical : virtualOnes).push_back({a, i.name});
    const std::vector<Entry>& listed = physical.empty() ? virtualOnes : physical;
    const std::size_t total = physical.size() + virtualOnes.size();

    // A host name too long to leave room for the first address loses its end.
    text::Text name(hostName);
    const std::size_t one = std::min<std::size_t>(1, listed.size());
    for (std::size_t keep = hostName.size();
         keep > 1 && !fits(addressLine(name, listed, one, total - one, port, false));)
        name = text::join({text::leadingCharacters(hostName, --keep), "…"});
    hostName = name;

    // The most addresses that fit (at least the first), then the hint for
    // contestants if there is room left.
    std::size_t shown = listed.size();
    while (shown > 1 && !fits(addressLine(hostName, listed, shown, total - shown, port, false)))
        --shown;
    text::Text first = addressLine(hostName, listed, shown, total - shown, port, true);
    if (!fits(first))
        first = addressLine(hostName, listed, shown, total - shown, port, false);
    const text::Text join = webPort > 0 && !listed.empty()
                                ? text::join({"手机浏览器加入: http://", listed.front().address, ":",
                                              text::integerToText(webPort)})
                                : text::Text();
    if (!warning.empty())
        return text::join({first, "\r\n", warning, join.empty() ? "" : "  ", join});
    return text::join({first, "\r\n", secondLine(join, guidePath, first, fits)});
}

bool refreshFooter(ConsoleForm& form, int port, int webPort)
{
    // Contestants need the port the console really listens on.
    if (form.server->isListening())
        port = form.server->localPort();
    FooterSource source{ui::networkInterfaces(), port, webPort, ui::hostName(), form.footerWarning};
    // Fitting the text to the label is most of a refresh, and a tick may fall
    // while a Buzz waits: lay it out only when what it shows has changed.
    if (source == form.footerSource)
        return false;
    form.footerSource = std::move(source);
    ui::Label* label = form.footer;
    const text::Text text = footerText(form.footerSource.interfaces, port, form.footerSource.hostName, guidePath(),
                                       [label](const text::Text& t) { return label->showsWhole(t); }, webPort,
                                       form.footerSource.warning);
    if (text != label->caption())
        label->setCaption(text);
    return true;
}

}  // namespace console
