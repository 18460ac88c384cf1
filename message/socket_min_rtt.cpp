// sock::minRtt on Linux. Apart from socket_posix.cpp because the kernel's
// own TCP header, which alone names tcpi_min_rtt, clashes with the C
// library's.
#include "socket_sys.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace sock {

std::int64_t minRtt(Handle s)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return 0;
    // An older kernel fills less of the record than this header knows.
    if (size < offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt)
        return 0;
    return info.tcpi_min_rtt == ~0u ? 0 : std::int64_t(info.tcpi_min_rtt);
}

}  // namespace sock
