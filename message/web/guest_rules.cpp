#include "guest_rules.h"

#include "socket_sys.h"

#include <algorithm>
#include <cstring>

namespace web {
namespace {

std::uint32_t ipOf(std::string_view peer)
{
    std::uint32_t ip = 0;
    return sock::parseIPv4(addressOf(peer), ip) ? ip : 0;
}

bool isLoopback(std::uint32_t networkOrder)
{
    unsigned char octets[4];
    std::memcpy(octets, &networkOrder, sizeof octets);
    return octets[0] == 127;
}

// Loopback, or the address a connection reached (`local`, "a.b.c.d:port").
bool isOwnAddress(std::uint32_t ip, std::string_view local)
{
    return isLoopback(ip) || ip == ipOf(local);
}

bool sameLettersAscii(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

std::string_view addressOf(std::string_view peer)
{
    return peer.substr(0, peer.rfind(':'));
}

bool isHttpRequestLine(std::string_view bytes)
{
    for (const std::string_view method : {"GET ", "POST ", "HEAD ", "PUT ", "DELETE ", "OPTIONS ", "PATCH ",
                                          "CONNECT ", "TRACE "}) {
        if (bytes.substr(0, method.size()) == method)
            return true;
    }
    return false;
}

bool namesThisMachine(std::string_view host, std::string_view local, std::string (*ownHostName)())
{
    // The port, where given, is the one the request came to (80 when not).
    std::string_view name = host;
    std::string_view port = "80";
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
    }
    if (port != local.substr(local.rfind(':') + 1))
        return false;
    if (name.empty())
        return false;
    if (sameLettersAscii(name, "localhost"))
        return true;
    // A literal address: the one it was reached at, or loopback. Only
    // digits and dots, so no name can pass for one.
    std::uint32_t ip = 0;
    if (name.find_first_not_of("0123456789.") == std::string_view::npos && sock::parseIPv4(name, ip)
        && isOwnAddress(ip, local))
        return true;
    // Last, since asking costs a system call: the machine's own name.
    const std::string own = ownHostName();
    return !own.empty() && sameLettersAscii(name, own);
}

bool isSameMachine(std::string_view peer, std::string_view local)
{
    return isOwnAddress(ipOf(peer), local);
}

}  // namespace web
