// The read routine under both endpoints, on a local socket pair.
#include "stream_connection.h"

#include "test_strings.h"

#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

class tst_StreamConnection : public QObject
{
    Q_OBJECT

private slots:
    void readIsBoundedAndResumes();
    void closeIsReportedWithTheLastBytes();
    void shortReadLeavesTheCloseForNextTime();
    void nothingWaitingReadsNothing();
};

namespace {
struct Pair
{
    // The pair is non-blocking, so a read with nothing waiting returns at once instead of stalling
    // the test; fds[0] is handed to the connection and fds[1] plays the peer.
    Pair() { QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0); }
    ~Pair()
    {
        // The -1 that closeFar leaves keeps the far end from being closed twice.
        if (fds[1] >= 0)
            ::close(fds[1]);
    }
    void write(const std::string& s) { QCOMPARE(::write(fds[1], s.data(), s.size()), ssize_t(s.size())); }
    void closeFar()
    {
        ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};
}  // namespace

void tst_StreamConnection::readIsBoundedAndResumes()
{
    Pair pair;
    StreamConnection c(pair.fds[0], "peer");
    std::string sent;
    // Comma-separated counters are appended until at least 10000 bytes are queued, more than two
    // 4096-byte reads can take.
    for (int i = 0; sent.size() < 10000; ++i)
        sent += std::to_string(i) + ",";
    pair.write(sent);

    std::string got;
    std::vector<size_t> sizes;
    // Ten rounds bound the loop, so a read that stops delivering fails the comparison instead of
    // hanging.
    for (int i = 0; i < 10 && got.size() < sent.size(); ++i) {
        const auto r = c.readAvailable(4096);
        QVERIFY(!r.closed);
        sizes.push_back(r.bytes.size());
        got += r.bytes;
    }
    QCOMPARE(got, sent);
    // Each read stops at its limit: for 10002 bytes sent, the pieces are 4096, 4096 and 1810.
    QCOMPARE(sizes, (std::vector<size_t>{4096, 4096, sent.size() - 8192}));
}

void tst_StreamConnection::closeIsReportedWithTheLastBytes()
{
    Pair pair;
    StreamConnection c(pair.fds[0], "peer");
    pair.write("QD");
    pair.closeFar();
    // With the default settings, one call returns the last two bytes and also reports that the
    // peer closed.
    const auto r = c.readAvailable();
    QCOMPARE(r.bytes, std::string("QD"));
    QVERIFY(r.closed);
}

// For a caller whose readiness says when the peer closed: the piece that came
// back short ends the read, and the close is there the next time.
void tst_StreamConnection::shortReadLeavesTheCloseForNextTime()
{
    Pair pair;
    StreamConnection c(pair.fds[0], "peer");
    pair.write("QD");
    pair.closeFar();
    auto r = c.readAvailable(StreamConnection::kMaxReadBytes, StreamConnection::Arrival::Stamped,
                             StreamConnection::Until::ShortRead);
    QCOMPARE(r.bytes, std::string("QD"));
    QVERIFY(!r.closed);
    r = c.readAvailable(StreamConnection::kMaxReadBytes, StreamConnection::Arrival::Stamped,
                        StreamConnection::Until::ShortRead);
    QCOMPARE(r.bytes, std::string());
    QVERIFY(r.closed);
}

void tst_StreamConnection::nothingWaitingReadsNothing()
{
    Pair pair;
    StreamConnection c(pair.fds[0], "peer");
    // Nothing was written and the peer is still open, so the read yields no bytes and no close.
    const auto r = c.readAvailable();
    QCOMPARE(r.bytes, std::string());
    QVERIFY(!r.closed);
    c.close();
    QVERIFY(!c.isOpen());
    // Once the connection is closed, send reports failure.
    QVERIFY(!c.send("QD"));
}

QTEST_GUILESS_MAIN(tst_StreamConnection)
#include "tst_stream_connection.moc"
