#include "network_interfaces.h"

#include "gbk.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

namespace ui {
namespace {

InterfaceLister installedLister;

// Qt tells loopback, tunnels and Wi-Fi apart, but reports a bridge or a veth
// the same as a wired card. On Linux every interface without a device behind
// it lives under /sys/devices/virtual/net.
bool isPhysical(const QNetworkInterface& i)
{
    switch (i.type()) {
    case QNetworkInterface::Loopback:
    case QNetworkInterface::Virtual:
        return false;
    default:
        break;
    }
    const QFileInfo sys(QStringLiteral("/sys/class/net/") + i.name());
    if (sys.isSymLink())
        return !sys.symLinkTarget().contains(QStringLiteral("/devices/virtual/"));
    return true;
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
        NetworkInterface shown{gbk::fromQString(i.name()), isPhysical(i), {}, {}};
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
