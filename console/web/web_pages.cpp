#include "web_pages.h"

#include "web_files.h"
#include "web_paths.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace console {
namespace {

// The text between the first `open` and the `close` after it; empty without.
std::string_view inner(std::string_view html, std::string_view open, std::string_view close)
{
    const std::size_t start = html.find(open);
    if (start == std::string_view::npos)
        return {};
    const std::size_t from = start + open.size();
    const std::size_t end = html.find(close, from);
    return end == std::string_view::npos ? std::string_view() : html.substr(from, end - from);
}

std::string sha256Source(std::string_view text)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArray(text.data(), qsizetype(text.size())),
                                                       QCryptographicHash::Sha256);
    return "'sha256-" + digest.toBase64().toStdString() + "'";
}

// A Host header as a browser sends it: a name or IPv4 address, or an IPv6
// address in brackets, and a port. Nothing that could end the header or add
// a source to the policy.
bool isPlainHost(std::string_view host)
{
    if (host.empty() || host.size() > 255)
        return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                        || c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok)
            return false;
    }
    return true;
}

// The policy's part that is the page's own: its script and its style, by hash.
std::string ownSources(std::string_view html)
{
    return "script-src " + sha256Source(inner(html, "<script>", "</script>")) + "; style-src "
           + sha256Source(inner(html, "<style>", "</style>"));
}

// A host that is no plain name or address with a port gets no WebSocket at
// all rather than a header built from whatever it holds.
std::string policy(const std::string& ownSources, std::string_view host)
{
    const std::string connect = isPlainHost(host) ? "ws://" + std::string(host) : "'none'";
    return "default-src 'none'; " + ownSources + "; connect-src " + connect
           + "; img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace

std::optional<WebSite::Page> webPage(std::string_view path, std::string_view host)
{
    // The pages are built in: their hashes are taken once.
    static const std::string playSources = ownSources(web::kPlayPage);
    static const std::string hostSources = ownSources(web::kHostPage);
    if (path == "/")
        return WebSite::Page{"text/html; charset=utf-8", std::string(web::kPlayPage), policy(playSources, host)};
    if (path == wire::kHostPath)
        return WebSite::Page{"text/html; charset=utf-8", std::string(web::kHostPage), policy(hostSources, host)};
    return std::nullopt;
}

}  // namespace console
