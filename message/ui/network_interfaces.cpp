#include "network_interfaces.h"

#include "gbk.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
#endif

namespace ui {
namespace {

InterfaceLister installedLister;

// Qt tells loopback, tunnels and Wi-Fi apart, but reports a bridge or a veth
// the same as a wired card. On Linux every interface without a device behind
// it lives under /sys/devices/virtual/net. Windows says of each interface
// whether a connector is behind it: cards and USB adapters have one, virtual
// switches and host-only adapters of virtual machines none.
bool isPhysical(const QNetworkInterface& i)
{
    switch (i.type()) {
    case QNetworkInterface::Loopback:
    case QNetworkInterface::Virtual:
        return false;
    default:
        break;
    }
#ifdef _WIN32
    MIB_IF_ROW2 row{};
    row.InterfaceIndex = static_cast<NET_IFINDEX>(i.index());
    if (::GetIfEntry2(&row) == NO_ERROR)
        return row.InterfaceAndOperStatusFlags.ConnectorPresent;
#else
    const QFileInfo sys(QStringLiteral("/sys/class/net/") + i.name());
    if (sys.isSymLink())
        return !sys.symLinkTarget().contains(QStringLiteral("/devices/virtual/"));
#endif
    return true;
}

// What the host knows the interface by: its name on Linux; on Windows the
// name shown in the network settings ("以太网", "WLAN"), not the system's
// internal one ("ethernet_32768").
QString shownName(const QNetworkInterface& i)
{
#ifdef _WIN32
    return i.humanReadableName();
#else
    return i.name();
#endif
}

}  // namespace

std::vector<NetworkInterface> networkInterfaces()
{
    if (installedLister)
        return installedLister();
    std::vector<NetworkInterface> out;
    const auto wanted = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if ((i.flags() & wanted) != wanted || (i.flags() & QNetworkInterface::IsLoopBack))
            continue;
        NetworkInterface shown{gbk::fromQString(shownName(i)), isPhysical(i), {}, {}};
        for (const QNetworkAddressEntry& entry : i.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
                shown.addresses.push_back(address.toString().toStdString());
                if (!entry.broadcast().isNull())
                    shown.broadcasts.push_back(entry.broadcast().toString().toStdString());
            }
        }
        if (!shown.addresses.empty())
            out.push_back(std::move(shown));
    }
    return out;
}

text::Text hostName()
{
    return gbk::fromQString(QHostInfo::localHostName());
}

void installInterfaceLister(InterfaceLister lister) { installedLister = std::move(lister); }

}  // namespace ui
