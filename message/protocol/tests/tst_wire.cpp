// How one read splits into code and payload, and what a sender composes.
#include "wire.h"

#include "test_strings.h"

#include <QTest>

// Data-driven Qt test: each *_data slot adds named rows of columns, and its matching slot runs
// once per row with them.
class tst_Wire : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void compose_data();
    void compose();
};

// Each row gives the bytes of one read and the code and payload split must return for them.
void tst_Wire::split_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("payload");

    // GBK: 张三 D5C5 C8FD, 选手 D1A1 CAD6.
    QTest::newRow("name report") << QByteArray("XS\xD1\xA1\xCA\xD6" "01") << QByteArray("XS")
                                 << QByteArray("\xD1\xA1\xCA\xD6" "01");
    QTest::newRow("bare code") << QByteArray("QD") << QByteArray("QD") << QByteArray();
    // An empty read yields an empty code and payload, not an error.
    QTest::newRow("empty read") << QByteArray() << QByteArray() << QByteArray();
    // Only two bytes are taken as the code at most, so a lone byte becomes the whole code.
    QTest::newRow("one byte") << QByteArray("Q") << QByteArray("Q") << QByteArray();
    // Two messages in one read act as the first only: the second's code stays inside the payload.
    QTest::newRow("name and buzz read together") << QByteArray("XS\xD5\xC5\xC8\xFDQD") << QByteArray("XS")
                                                 << QByteArray("\xD5\xC5\xC8\xFDQD");
    QTest::newRow("lock and popup read together") << QByteArray("STMG\xD5\xC5\xC8\xFD") << QByteArray("ST")
                                                  << QByteArray("MG\xD5\xC5\xC8\xFD");
    QTest::newRow("code inside the name") << QByteArray("XSXS007") << QByteArray("XS") << QByteArray("007");
    // Every occurrence of the code is removed, not only the leading one, so both spaces around the
    // inner TZ remain.
    QTest::newRow("code inside a notice") << QByteArray("TZa TZ b") << QByteArray("TZ") << QByteArray("a  b");
    // Matching is case-sensitive: lower-case letters are payload.
    QTest::newRow("lower case kept") << QByteArray("TZtz") << QByteArray("TZ") << QByteArray("tz");
    // A double-byte character whose second byte is 'T', then 'Z': not the code.
    QTest::newRow("code across a character") << QByteArray("TZ\x8ETZ") << QByteArray("TZ") << QByteArray("\x8ETZ");
    // A message read in two pieces acts as two: the second piece's first two bytes become its
    // code.
    QTest::newRow("second half of a split name") << QByteArray("\xC8\xFD") << QByteArray("\xC8\xFD")
                                                 << QByteArray();
    // The explicit length keeps the zero byte in the QByteArray; nothing after it is read.
    QTest::newRow("cut at the first zero") << QByteArray("QD\0XS", 5) << QByteArray("QD") << QByteArray();
    QTest::newRow("zero first") << QByteArray("\0QD", 3) << QByteArray() << QByteArray();
    // CR LF stays in the payload, and the trailing code copy is stripped like any other.
    QTest::newRow("round notice with CR LF") << QByteArray("SD1\r\nSD") << QByteArray("SD") << QByteArray("1\r\n");
}

void tst_Wire::split()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, payload);

    const wire::Message m = wire::split(received.toStdString());
    QCOMPARE(m.code, code.toStdString());
    QCOMPARE(m.payload, payload.toStdString());
}

void tst_Wire::compose_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("message");

    // The codes come from the wire constants, so the rows follow any change to them.
    QTest::newRow("code alone") << QByteArray(wire::kLockBuzzers.data(), 2) << QByteArray() << QByteArray("ST");
    QTest::newRow("with payload") << QByteArray(wire::kBoardNotice.data(), 2) << QByteArray("\xD5\xC5\xC8\xFD")
                                  << QByteArray("TZ\xD5\xC5\xC8\xFD");
}

void tst_Wire::compose()
{
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, message);

    const std::string m = wire::compose(code.toStdString(), payload.toStdString());
    QCOMPARE(m, message.toStdString());
    // What one side composes, the other splits back.
    QCOMPARE(wire::split(m).code, code.toStdString());
}

// No QApplication is needed; the moc include is required because Q_OBJECT sits in a .cpp file.
QTEST_APPLESS_MAIN(tst_Wire)
#include "tst_wire.moc"
