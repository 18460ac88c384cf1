// A host name whose lookup nobody answers (a typo such as 192.168.1.2O, on a
// network whose name server is silent) ends the attempt within the same
// few seconds as a silent address.
//
// Runs in network and mount namespaces of its own, made before anything
// else starts: there /etc/resolv.conf names a server on 127.0.0.1 that
// receives every query and answers none. Skipped where namespaces cannot be
// made (not root).
#include "client_endpoint.h"
#include "own_network.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string isolationProblem;   // empty when the namespaces are in place
int silentServer = -1;          // UDP 127.0.0.1:53, never answering

void isolate()
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        isolationProblem = "cannot make network and mount namespaces here (needs root)";
        return;
    }
    char path[] = "/tmp/qb-resolv-XXXXXX";
    const int fd = ::mkstemp(path);
    // Two tries of five seconds each: ten seconds unless the caller bounds it.
    const char conf[] = "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
    const bool written = fd >= 0 && ::write(fd, conf, sizeof conf - 1) == ssize_t(sizeof conf - 1);
    if (fd >= 0)
        ::close(fd);
    if (!written || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 || !own_network::setLoopbackUp(true)) {
        isolationProblem = "cannot point the resolver at a silent server";
        ::unlink(path);
        return;
    }
    ::unlink(path);   // the bind mount keeps it
    silentServer = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(silentServer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        isolationProblem = "cannot listen on 127.0.0.1:53";
}

}  // namespace

class tst_NameLookup : public QObject
{
    Q_OBJECT

private slots:
    void unansweredLookupGivesUpInTime_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("typo in an address") << QByteArray("192.168.1.2O");
        QTest::newRow("host name") << QByteArray("quiz-host.lan");
    }

    void unansweredLookupGivesUpInTime()
    {
        if (!isolationProblem.empty())
            QSKIP(isolationProblem.c_str());
        QFETCH(QByteArray, host);
        ClientEndpoint client;
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(100);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!client.Connect(host.toStdString(), 6767));
        const qint64 ms = elapsed.elapsed();
        QVERIFY2(ms >= ClientEndpoint::kAttemptLimitMs - 200 && ms <= 5000, qPrintable(QString::number(ms)));
        QVERIFY(ticks >= 20);   // the event loop ran meanwhile
        QVERIFY(!client.isConnected());
        // The name really went to the (silent) server.
        char query[512];
        QVERIFY(::recv(silentServer, query, sizeof query, 0) > 0);
        while (::recv(silentServer, query, sizeof query, 0) > 0) {
        }
    }
};

int main(int argc, char** argv)
{
    // Before Qt starts any thread: the namespaces are the whole process's.
    isolate();
    QCoreApplication app(argc, argv);
    tst_NameLookup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_name_lookup.moc"
