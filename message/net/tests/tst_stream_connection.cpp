// The read and send routines under both endpoints, on a local socket pair.
#include "stream_connection.h"

#include "test_strings.h"

#include <QTest>

#include <QElapsedTimer>

#include "test_sockets.h"

class tst_StreamConnection : public QObject
{
    Q_OBJECT

private slots:
    void readIsBoundedAndResumes();
    void closeIsReportedWithTheLastBytes();
    void shortReadLeavesTheCloseForNextTime();
    void nothingWaitingReadsNothing();
    void sendTakesOnlyWhatFits_data();
    void sendTakesOnlyWhatFits();
};

namespace {
struct Pair
{
    Pair() { QVERIFY(testsock::streamPair(fds)); }
    ~Pair()
    {
        if (fds[1] >= 0)
            testsock::closeSocket(fds[1]);
    }
    void write(const std::string& s) { QCOMPARE(testsock::sendNow(fds[1], s.data(), s.size()), long(s.size())); }
    void closeFar()
    {
        testsock::closeSocket(fds[1]);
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
    for (int i = 0; sent.size() < 10000; ++i)
        sent += std::to_string(i) + ",";
    pair.write(sent);

    std::string got;
    std::vector<size_t> sizes;
    for (int i = 0; i < 10 && got.size() < sent.size(); ++i) {
        const auto r = c.readAvailable(4096);
        QVERIFY(!r.closed);
        sizes.push_back(r.bytes.size());
        got += r.bytes;
    }
    QCOMPARE(got, sent);
    QCOMPARE(sizes, (std::vector<size_t>{4096, 4096, sent.size() - 8192}));
}

void tst_StreamConnection::closeIsReportedWithTheLastBytes()
{
    Pair pair;
    StreamConnection c(pair.fds[0], "peer");
    pair.write("QD");
    pair.closeFar();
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
    const auto r = c.readAvailable();
    QCOMPARE(r.bytes, std::string());
    QVERIFY(!r.closed);
    c.close();
    QVERIFY(!c.isOpen());
    QVERIFY(!c.send("QD"));
}

namespace {
constexpr qulonglong kKiB = 1024;
constexpr qulonglong kMiB = 1024 * kKiB;

// Writes to `fd` until the system takes no more, so that what is sent next
// waits in the connection's queue; the bytes written.
std::string fillSystemBuffers(int fd)
{
    std::string written;
    const std::string chunk(4096, 'k');
    for (std::size_t piece : {chunk.size(), std::size_t(1)}) {
        for (;;) {
            const ssize_t n = testsock::sendNow(fd, chunk.data(), piece);
            if (n <= 0)
                break;
            written.append(chunk.data(), std::size_t(n));
        }
    }
    return written;
}

// A message of `size` bytes that shows where it starts and ends.
std::string message(char tag, std::size_t size)
{
    std::string m(size, tag);
    if (size > 0)
        m.front() = '<';
    if (size > 1)
        m.back() = '>';
    return m;
}
}  // namespace

// Whether a message is taken is decided before anything of it is written:
// all of it must be able to wait, behind the queue's limit (unless it is
// alone) and within the budget shared with other connections, even when the
// system would have taken it at once. A taken message arrives whole after
// what was queued before it; a refused one sends nothing.
void tst_StreamConnection::sendTakesOnlyWhatFits_data()
{
    QTest::addColumn<bool>("systemFull");      // the system takes nothing more for now
    QTest::addColumn<qulonglong>("queued");    // already waiting, sent as one message
    QTest::addColumn<qulonglong>("limit");     // the budget's
    QTest::addColumn<qulonglong>("elsewhere"); // budget used by other connections
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<bool>("taken");

    QTest::newRow("small, empty queue") << true << 0ull << 4 * kMiB << 0ull << 1000ull << true;
    QTest::newRow("alone and larger than a queue") << true << 0ull << 4 * kMiB << 0ull
                                                   << kMiB + kMiB / 2 << true;
    QTest::newRow("alone, filling the budget exactly") << true << 0ull << 4 * kMiB << 3 * kMiB
                                                       << kMiB << true;
    QTest::newRow("alone, one byte past the budget") << true << 0ull << 4 * kMiB << 3 * kMiB
                                                     << kMiB + 1 << false;
    QTest::newRow("the system would take it, the budget could not")
        << false << 0ull << 4 * kMiB << 4 * kMiB - 10 << 5000ull << false;
    QTest::newRow("the system takes it, the budget could") << false << 0ull << 4 * kMiB
                                                           << 4 * kMiB - 5000 << 5000ull << true;
    // A lock or an announcement is not refused for other connections' backlog...
    QTest::newRow("small, the budget spent elsewhere") << true << 0ull << 4 * kMiB << 4 * kMiB << 2ull << true;
    QTest::newRow("small, behind a short queue") << true << 60 * kKiB << 4 * kMiB << 4 * kMiB - 60 * kKiB << 4096ull
                                                 << true;
    // ...but is behind a long queue of its own.
    QTest::newRow("small, behind a long queue, the budget spent") << true << 64 * kKiB << 4 * kMiB
                                                                  << 4 * kMiB - 64 * kKiB << 2ull << false;
    QTest::newRow("behind a queue, filling it exactly") << true << 512 * kKiB << 4 * kMiB << 0ull
                                                        << 512 * kKiB << true;
    QTest::newRow("behind a queue, one byte past it") << true << 512 * kKiB << 4 * kMiB << 0ull
                                                      << 512 * kKiB + 1 << false;
    QTest::newRow("behind a large message alone") << true << kMiB + kMiB / 2 << 4 * kMiB
                                                  << 0ull << 2ull << false;
    QTest::newRow("behind a queue, past the budget") << true << 100 * kKiB << kMiB << 800 * kKiB
                                                     << 200 * kKiB << false;
}

void tst_StreamConnection::sendTakesOnlyWhatFits()
{
    QFETCH(bool, systemFull);
    QFETCH(qulonglong, queued);
    QFETCH(qulonglong, limit);
    QFETCH(qulonglong, elsewhere);
    QFETCH(qulonglong, size);
    QFETCH(bool, taken);

    // A message of its own, and one shared with other connections (a broadcast).
    for (const bool shared : {false, true}) {
        Pair pair;
        QueueBudget budget{limit};
        budget.used = elsewhere;
        StreamConnection c(pair.fds[0], "peer", nullptr, StreamConnection::Readiness::Owner, &budget);
        std::string expected = systemFull ? fillSystemBuffers(pair.fds[0]) : std::string();
        if (queued > 0) {
            const std::string before = message('q', queued);
            QVERIFY(c.send(before));
            expected += before;
            QCOMPARE(c.queuedBytes(), std::size_t(queued));
        }
        const std::size_t usedBefore = budget.used;
        const std::string m = message('m', size);
        QCOMPARE(shared ? c.send(std::make_shared<const std::string>(m)) : c.send(m), taken);
        QVERIFY(budget.used <= budget.limit || size <= StreamConnection::kSmallMessage);
        if (taken)
            expected += m;
        else
            QCOMPARE(budget.used, usedBefore);
        QCOMPARE(budget.used - elsewhere, c.queuedBytes());

        // The far end reads everything: exactly what was taken, in order.
        testsock::setNonBlocking(pair.fds[1]);
        std::string got;
        QElapsedTimer waited;
        waited.start();
        while (got.size() < expected.size() && waited.elapsed() < 10000) {
            c.writeQueued();
            char buffer[65536];
            const ssize_t n = ::recv(pair.fds[1], buffer, sizeof buffer, 0);
            if (n > 0)
                got.append(buffer, std::size_t(n));
        }
        c.writeQueued();
        char extra;
        QCOMPARE(ssize_t(::recv(pair.fds[1], &extra, 1, 0)), ssize_t(-1));   // nothing more came
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
        QCOMPARE(c.queuedBytes(), std::size_t(0));
        QCOMPARE(budget.used, std::size_t(elsewhere));
    }
}

QTEST_GUILESS_MAIN(tst_StreamConnection)
#include "tst_stream_connection.moc"
