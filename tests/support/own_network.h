// A network of a test's or benchmark's own: a new network namespace holding
// only its loopback, so that what it listens on (port 6767 included) and
// what it breaks (a pulled cable) stays inside it. Header-only; used by the
// endpoint tests that need one and by bench/lock_latency and bench/abuse.
//
// Public: part of test_support's interface, for its users.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace own_network {

inline bool writeFile(const char* path, const std::string& content)
{
    const int f = ::open(path, O_WRONLY | O_CLOEXEC);
    if (f < 0)
        return false;
    const bool ok = ::write(f, content.data(), content.size()) == ssize_t(content.size());
    ::close(f);
    return ok;
}

// Brings this namespace's loopback up or takes it down.
inline bool setLoopbackUp(bool up)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        if (up)
            request.ifr_flags |= IFF_UP;
        else
            request.ifr_flags &= ~IFF_UP;
        ok = ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(s);
    return ok;
}

// Sets this namespace's loopback MTU: 1500, as on an Ethernet LAN, cuts
// writes into the segments a real network would, so a first write to a slow
// reader comes back short as it would there.
inline bool setLoopbackMtu(int mtu)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    request.ifr_mtu = mtu;
    const bool ok = ::ioctl(s, SIOCSIFMTU, &request) == 0;
    ::close(s);
    return ok;
}

// Moves this still single-threaded process into a new network namespace
// with only its own loopback, up. As root directly; otherwise inside a new
// user namespace that maps the caller to root there.
inline bool enter()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        writeFile("/proc/self/setgroups", "deny");
        if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return setLoopbackUp(true);
}

}  // namespace own_network
