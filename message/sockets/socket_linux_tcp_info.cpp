// sock::minRtt on Linux (internal to sockets/). Apart from socket_linux.cpp because
// Linux's own TCP header, which alone names tcpi_min_rtt, clashes with the C
// library's. Windows reads
// its own in socket_win.cpp.
#include "socket_sys.h"

#ifdef __linux__
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#endif

namespace sock {

std::int64_t minRtt(Handle s)
{
#ifdef __linux__
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return 0;
    // An older kernel fills less of the record than this header knows.
    if (size < offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt)
        return 0;
    return info.tcpi_min_rtt == ~0u ? 0 : std::int64_t(info.tcpi_min_rtt);
#else
    (void)s;
    return 0;
#endif
}

}  // namespace sock
