// The big screen's state as its pages are sent it, and the pages themselves
// as the console serves them: no window, no socket.
#include "big_screen.h"
#include "join_code.h"
#include "screen_model.h"
#include "web_pages.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <chrono>
#include <string>

using namespace std::chrono_literals;
using console::ScreenModel;
using std::string;

namespace {

QJsonObject parsed(const ScreenModel& model)
{
    const string json = model.json([](std::string_view peer) {
        // 1.2.3.4:5 is 甲 (UTF-8); others reported no name.
        return peer == "1.2.3.4:5" ? string("\xE7\x94\xB2") : string();
    });
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON: %s in %s", qPrintable(error.errorString()), json.c_str());
    return doc.object();
}

QString utf8(const char* bytes)
{
    return QString::fromUtf8(bytes);
}

}  // namespace

class tst_ScreenModel : public QObject
{
    Q_OBJECT

private slots:
    // How far behind the first each later buzz came, as the room reads it.
    void marginText_data()
    {
        QTest::addColumn<long long>("ns");
        QTest::addColumn<QString>("text");
        QTest::newRow("same nanosecond") << 0LL << utf8("+0 \xC2\xB5s");
        QTest::newRow("5 µs") << 5'400LL << utf8("+5 \xC2\xB5s");
        QTest::newRow("just under 1 ms") << 999'999LL << utf8("+999 \xC2\xB5s");
        QTest::newRow("1 ms") << 1'000'000LL << QString("+0.001 s");
        QTest::newRow("13 ms") << 13'000'000LL << QString("+0.013 s");
        QTest::newRow("20.4 ms") << 20'400'000LL << QString("+0.020 s");
        QTest::newRow("rounds to nearest") << 20'600'000LL << QString("+0.021 s");
        QTest::newRow("seconds") << 2'345'000'000LL << QString("+2.345 s");
    }

    void marginText()
    {
        QFETCH(long long, ns);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(ScreenModel::marginText(std::chrono::nanoseconds(ns))), text);
    }

    void falseStartText_data()
    {
        QTest::addColumn<long long>("ns");
        QTest::addColumn<QString>("text");
        QTest::newRow("40 ms") << 40'000'000LL << QString("0.04 s");
        QTest::newRow("99 ms") << 99'000'000LL << QString("0.10 s");
        QTest::newRow("4 ms") << 4'200'000LL << QString("0.004 s");
        QTest::newRow("600 µs") << 600'000LL << utf8("600 \xC2\xB5s");
    }

    void falseStartText()
    {
        QFETCH(long long, ns);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(ScreenModel::falseStartText(std::chrono::nanoseconds(ns))), text);
    }

    // A question as the room sees it: false starts apart and never the
    // winner, the winner first, later buzzes in the order taken with their
    // margin to the first; the next question starts empty and open.
    void questionAndRestart()
    {
        ScreenModel m;
        const ScreenModel::Time opened{std::chrono::seconds(1000)};
        QJsonObject s = parsed(m);
        QCOMPARE(s["type"].toString(), QString("state"));
        QVERIFY(s["winner"].isNull());
        QVERIFY(!s["roundOpened"].toBool());
        QVERIFY(s["open"].toBool());

        m.questionStarted();
        m.falseStart("9.9.9.9:1", 40ms);
        s = parsed(m);
        QVERIFY(s["winner"].isNull());
        QVERIFY(s["open"].toBool());
        QCOMPARE(s["falseStarts"].toArray().size(), 1);

        m.buzzTaken("1.2.3.4:5", opened + 500ms);
        m.buzzTaken("5.6.7.8:9", opened + 520ms);
        m.buzzTaken("9.9.9.9:1", opened + 500ms + 300us);
        s = parsed(m);
        QVERIFY(!s["open"].toBool());
        QCOMPARE(s["decisions"].toInt(), 1);
        QCOMPARE(s["winner"].toObject()["name"].toString(), utf8("\xE7\x94\xB2"));
        QCOMPARE(s["winner"].toObject()["peer"].toString(), QString("1.2.3.4:5"));
        const QJsonArray later = s["later"].toArray();
        QCOMPARE(later.size(), 2);
        QCOMPARE(later[0].toObject()["peer"].toString(), QString("5.6.7.8:9"));
        QCOMPARE(later[0].toObject()["name"].toString(), QString());
        QCOMPARE(later[0].toObject()["margin"].toString(), QString("+0.020 s"));
        QCOMPARE(later[1].toObject()["margin"].toString(), utf8("+300 \xC2\xB5s"));
        const QJsonArray falseStarts = s["falseStarts"].toArray();
        QCOMPARE(falseStarts.size(), 1);
        QCOMPARE(falseStarts[0].toObject()["peer"].toString(), QString("9.9.9.9:1"));
        QCOMPARE(falseStarts[0].toObject()["after"].toString(), QString("0.04 s"));

        // Reopened in the same question: open, the order goes on.
        m.opened();
        m.buzzTaken("7.7.7.7:7", opened + 2s);
        s = parsed(m);
        QVERIFY(s["open"].toBool());
        QCOMPARE(s["decisions"].toInt(), 1);
        QCOMPARE(s["later"].toArray().size(), 3);
        QCOMPARE(s["later"][2].toObject()["margin"].toString(), QString("+1.500 s"));

        m.questionStarted();
        s = parsed(m);
        QVERIFY(s["roundOpened"].toBool());
        QVERIFY(s["open"].toBool());
        QVERIFY(s["winner"].isNull());
        QCOMPARE(s["later"].toArray().size(), 0);
        QCOMPARE(s["falseStarts"].toArray().size(), 0);
        m.buzzTaken("5.6.7.8:9", opened + 10s);
        s = parsed(m);
        QCOMPARE(s["decisions"].toInt(), 2);
        QCOMPARE(s["winner"].toObject()["peer"].toString(), QString("5.6.7.8:9"));
    }

    // Names as the screen shows them: at most 24 characters, whatever
    // their bytes, "…" standing for the rest.
    void shownName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        const QString ellipsis = utf8("\xE2\x80\xA6");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("24 letters") << QString(24, 'a') << QString(24, 'a');
        QTest::newRow("25 letters") << QString(25, 'a') << QString(24, 'a') + ellipsis;
        QTest::newRow("24 Chinese") << QString(24, QChar(0x7532)) << QString(24, QChar(0x7532));
        QTest::newRow("65,000 Chinese") << QString(65000, QChar(0x7532)) << QString(24, QChar(0x7532)) + ellipsis;
        const QString emoji = utf8("\xF0\x9F\x98\x80");
        QTest::newRow("four-byte characters") << emoji.repeated(30) << emoji.repeated(24) + ellipsis;
    }

    void shownName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(ScreenModel::shownName(name.toStdString())), shown);
    }

    // A room that floods the screen: 1,100 rows of 65 KB names, a megabyte
    // notice, one contestant buzzing 50,000 times and 200 more buzzing and
    // false-starting in one question. The state stays small, lists each
    // contestant's first buzz once, and always starts with the winner, named
    // as it was when it buzzed.
    void boundedHoweverTheRoomBehaves()
    {
        ScreenModel m;
        const string longName(65000, 'N');
        std::vector<ScreenModel::Wins> rows;
        for (int i = 0; i < 1100; ++i)
            rows.push_back({longName, std::to_string(i % 7)});
        m.setWins(rows);
        m.setNotice(string(1 << 20, 'x'));
        m.questionStarted();
        const ScreenModel::Time opened{std::chrono::seconds(1000)};
        m.buzzTaken("1.2.3.4:5", opened + 500ms, "\xE7\x94\xB2");   // 甲, the winner
        for (int i = 0; i < 50000; ++i)
            m.buzzTaken("6.6.6.6:6", opened + 501ms + std::chrono::microseconds(i));
        for (int i = 0; i < 200; ++i) {
            const string peer = "10.0.0." + std::to_string(i) + ":1";
            m.falseStart(peer, 10ms);
            m.falseStart(peer, 20ms);
            m.buzzTaken(peer, opened + 600ms + std::chrono::milliseconds(i), longName);
            m.buzzTaken("1.2.3.4:5", opened + 2s);
        }
        const string json = m.json([&](std::string_view) { return longName; });
        QVERIFY2(json.size() < ScreenModel::kMaxStateBytes, std::to_string(json.size()).c_str());
        const QJsonObject s = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
        QCOMPARE(s["winner"].toObject()["peer"].toString(), QString("1.2.3.4:5"));
        QCOMPARE(s["winner"].toObject()["name"].toString(), utf8("\xE7\x94\xB2"));
        const QJsonArray later = s["later"].toArray();
        QCOMPARE(later.size(), qsizetype(ScreenModel::kMaxBuzzes - 1));
        QSet<QString> seen;
        for (const QJsonValue& b : later)
            seen.insert(b["peer"].toString());
        QCOMPARE(seen.size(), later.size());
        QVERIFY(!seen.contains("1.2.3.4:5"));
        QCOMPARE(later[0]["peer"].toString(), QString("6.6.6.6:6"));
        QCOMPARE(later[1]["name"].toString(), QString(24, 'N') + utf8("\xE2\x80\xA6"));
        QCOMPARE(s["falseStarts"].toArray().size(), qsizetype(ScreenModel::kMaxBuzzes));
        QCOMPARE(s["falseStarts"][0]["after"].toString(), QString("0.01 s"));
        QCOMPARE(s["wins"].toArray().size(), qsizetype(ScreenModel::kMaxWinsRows));
        QCOMPARE(s["wins"][0]["wins"].toString(), QString("6"));
        QCOMPARE(s["notice"].toString().size(), qsizetype(ScreenModel::kNoticeChars + 1));
    }

    // Wins sorted most first, equal wins in roster order, texts that are
    // no number counted as none; texts with quotes and line breaks survive.
    void winsAndTexts()
    {
        ScreenModel m;
        m.setWins({{"a", ""}, {"b", "2"}, {"c", "-1"}, {"d", "2"}, {"e\"\\\r\n", "x"}, {"f", "10"}});
        m.setNotice("line one\r\n\"two\"\t\x01");
        m.setRound("-3");
        m.setCountdown("0", false);
        m.setContestants(4);
        m.setJoin({{"http://10.0.0.7:6768", "data:image/svg+xml;base64,AA=="}});
        const QJsonObject s = parsed(m);
        QStringList order;
        for (const QJsonValue& w : s["wins"].toArray())
            order << w["name"].toString();
        QCOMPARE(order, QStringList({"f", "b", "d", "a", "e\"\\\r\n", "c"}));
        QCOMPARE(s["notice"].toString(), QString("line one\r\n\"two\"\t\x01"));
        QCOMPARE(s["round"].toString(), QString("-3"));
        QCOMPARE(s["countdown"].toString(), QString("0"));
        QCOMPARE(s["contestants"].toInt(), 4);
        QCOMPARE(s["join"][0].toObject()["url"].toString(), QString("http://10.0.0.7:6768"));
    }

    // Where phones join: every physical interface's address, in order, or
    // the virtual ones' where there is no physical one; none without a port.
    void joinAddresses()
    {
        using console::BigScreen;
        const ui::NetworkInterface eth{"eth0", true, {"192.168.1.20", "192.168.1.21"}, {}};
        const ui::NetworkInterface wlan{"wlan0", true, {"10.0.0.7"}, {}};
        const ui::NetworkInterface docker{"docker0", false, {"172.17.0.1"}, {}};
        QCOMPARE(BigScreen::joinAddresses({docker, eth, wlan}, 6768),
                 (std::vector<string>{"http://192.168.1.20:6768", "http://192.168.1.21:6768",
                                      "http://10.0.0.7:6768"}));
        QCOMPARE(BigScreen::joinAddresses({docker}, 6768), std::vector<string>{"http://172.17.0.1:6768"});
        QCOMPARE(BigScreen::joinAddresses({}, 6768), std::vector<string>{});
        QCOMPARE(BigScreen::joinAddresses({eth}, 0), std::vector<string>{});
    }

    // The QR code is a picture the page can show under its policy, with the
    // three finder squares where a scanner looks for them.
    void qrImage()
    {
        const string image = console::qrImage("http://192.168.1.20:6768");
        const string prefix = "data:image/svg+xml;base64,";
        QVERIFY(image.starts_with(prefix));
        const QByteArray svg = QByteArray::fromBase64(QByteArray::fromStdString(image.substr(prefix.size())));
        QVERIFY(svg.startsWith("<svg "));
        // A square of modules with 4 quiet ones on each side, and the top
        // edge of a 7-module finder square in three of its corners.
        const int from = svg.indexOf("viewBox=\"0 0 ") + 13;
        const int side = svg.mid(from, svg.indexOf(' ', from) - from).toInt();
        QVERIFY(svg.contains(QByteArray("viewBox=\"0 0 ") + QByteArray::number(side) + " " + QByteArray::number(side)));
        QVERIFY(side >= 21 + 8);
        const QByteArray far = QByteArray::number(side - 11);
        for (const QByteArray& finderTop : {QByteArray("M4 4h7v1h-7z"), "M" + far + " 4h7v1h-7z", "M4 " + far + "h7v1h-7z"})
            QVERIFY2(svg.contains(finderTop), finderTop.constData());
    }

    // Each page is served with a policy that allows its own inline style
    // and script and a WebSocket to the host it came from, nothing else.
    void pagesAndTheirPolicy()
    {
        for (const char* path : {"/", "/host"}) {
            const auto page = console::webPage(path, "192.168.1.20:6768");
            QVERIFY(page);
            QCOMPARE(page->contentType, string("text/html; charset=utf-8"));
            QVERIFY2(page->body.size() < 30 * 1024, path);
            const string& body = page->body;
            auto hashOf = [&](const string& open, const string& close) {
                const size_t from = body.find(open) + open.size();
                const QByteArray inner = QByteArray::fromStdString(body.substr(from, body.find(close, from) - from));
                return "'sha256-" + QCryptographicHash::hash(inner, QCryptographicHash::Sha256).toBase64().toStdString()
                       + "'";
            };
            const string& csp = page->contentSecurityPolicy;
            QVERIFY(csp.starts_with("default-src 'none'; "));
            QVERIFY(csp.find("script-src " + hashOf("<script>", "</script>") + ";") != string::npos);
            QVERIFY(csp.find("style-src " + hashOf("<style>", "</style>") + ";") != string::npos);
            QVERIFY(csp.find("connect-src ws://192.168.1.20:6768;") != string::npos);
            QVERIFY(csp.find("img-src data:;") != string::npos);
            // One inline script and one style; nothing fetched from elsewhere.
            QCOMPARE(QByteArray::fromStdString(body).count("<script"), 1);
            QCOMPARE(QByteArray::fromStdString(body).count("<style"), 1);
            for (const char* outside : {"http://", "https://", "src=\"", "href=\"", "style=\""})
                QVERIFY2(body.find(outside) == string::npos, outside);
        }
        for (const char* missing : {"/x", "/host/", "/index.html", "", "/play", "/screen"})
            QVERIFY2(!console::webPage(missing, "h:1"), missing);
        // A Host header that is no plain host:port gets no WebSocket rather
        // than a policy with whatever it carried.
        for (const char* host : {"", "a b:1", "evil.com; script-src *", "x:1\r\nSet-Cookie: a=b", "*:1"}) {
            const string csp = console::webPage("/", host)->contentSecurityPolicy;
            QVERIFY2(csp.find("connect-src 'none';") != string::npos, host);
            QVERIFY2(csp.find(host) == string::npos || string(host).empty(), host);
        }
        QVERIFY(console::webPage("/", "[::1]:6768")->contentSecurityPolicy.find("connect-src ws://[::1]:6768;")
                != string::npos);
    }
};

QTEST_GUILESS_MAIN(tst_ScreenModel)
#include "tst_screen_model.moc"
