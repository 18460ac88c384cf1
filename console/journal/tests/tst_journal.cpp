// The night's journal: a console killed in the middle of a quiz comes back
// with its rows, wins, notes and round when the host wants it; every Buzz is
// in the export with its stamp and outcome; a start with nothing to bring
// back is the start as it always was; a data folder that cannot be written
// stops nothing.
#include "console_rig.h"

#include "browser_peer.h"
#include "csv_export.h"
#include "gbk.h"
#include "journal.h"
#include "journal_keeper.h"
#include "nights_folder.h"

#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <sstream>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using std::string;
namespace fs = std::filesystem;

namespace {

// Where the killed console of the first test kept its night, and what it
// told the parent before it was killed.
string killedHome;
string killedReport;
// The seat token of the killed night's page.
const string kSeat = "0123456789abcdef0123456789abcdef";

// A contestant's page joined with `seat`, named `name` (GBK), once the
// console has a row for it: a new one (`newRows` 1) or one it took over (0).
std::unique_ptr<BrowserPeer> page(ConsoleRig& rig, const string& seat, const string& name, int newRows)
{
    const int rows = rig.list()->rowCount();
    const size_t logged = rig.log()->text().size();
    const int port = rig.console->webPort();
    auto b = std::make_unique<BrowserPeer>(port);
    if (!b->upgrade(port, "/play?seat=" + seat) || !waitUntil([&] {
            return newRows ? rig.list()->rowCount() == rows + newRows : rig.log()->text().size() > logged;
        }))
        return nullptr;
    const size_t before = rig.log()->text().size();
    if (!b->sendText("XS" + gbk::toQString(name).toStdString())
        || !waitUntil([&] { return rig.log()->text().size() > before; }))
        return nullptr;
    return b;
}

int answerRestore(const ui::BoxRequest& r, int withThis)
{
    if (r.text.starts_with("继续上一场比赛?"))
        return withThis;
    return cautiousAnswer(r);
}

// The console's web port answering one GET from this machine.
string fetch(int webPort, const string& path)
{
    BrowserPeer b(webPort);
    if (!b.tcp.send(BrowserPeer::request("GET", path, BrowserPeer::hostOf(webPort), "", false)))
        return {};
    return b.readUntilClosed();
}

string body(const string& response)
{
    const size_t end = response.find("\r\n\r\n");
    return end == string::npos ? string() : response.substr(end + 4);
}

// GBK text (this file's literals) as the exports write it.
string utf8(const string& gbkText)
{
    return gbk::toQString(gbkText).toStdString();
}

console::Journal::Ns nsAgo(std::chrono::hours h)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               (std::chrono::system_clock::now() - h).time_since_epoch())
        .count();
}

// A night as an earlier console left it.
fs::path pastNight(const fs::path& folder, console::Journal::Ns started, console::Journal::Ns ended,
                   const string& wins)
{
    console::Journal j;
    const fs::path file = console::NightsFolder::newNightFile(folder, started);
    if (!j.open(file, started) || !j.begin()
        || !j.putRow({j.nextRowId(), "127.0.0.1:4000", "甲", "buzzer", "", wins, ""}, started, 0)
        || !j.setRound("7") || !j.commit() || (ended && !j.setEnded(ended)))
        return {};
    return file;
}

// The quiz the killed console plays, in a process of its own: two buzzers
// and a page, a false start, a Buzz taken and one later, two wins, a note
// and a notice; then SIGKILL, with nothing closed.
[[noreturn]] void playAndDie(int argc, char** argv, const string& home, int reportFd)
{
    QApplication app(argc, argv);
    auto fail = [&](const char* why) {
        (void)!::write(reportFd, why, std::strlen(why));
        std::_Exit(1);
    };
    ConsoleRig rig(QString::fromStdString(home), [](const ui::BoxRequest& r) { return cautiousAnswer(r); });
    if (!rig.boxes.empty())
        fail("a box at the first start");
    auto a = rig.join("甲");
    auto b = rig.join("乙");
    auto p = page(rig, kSeat, "丙", 1);
    if (!a || !b || !p)
        fail("no contestants");
    rig.find<ui::Button>("按钮1")->click();   // round 2
    if (!rig.send(*b, "QD"))                  // at once: a false start
        fail("false start not logged");
    rig.reactionTimePassed();
    if (!rig.send(*a, "QD") || !rig.send(*b, "QD") || rig.count() != "2")
        fail("buzzes not taken");
    clickRoster(rig.list(), Qt::LeftButton, 0);
    clickRoster(rig.list(), Qt::LeftButton, 0);
    clickRoster(rig.list(), Qt::LeftButton, 1);
    clickRoster(rig.list(), Qt::RightButton, 1);   // 乙: "0", scored and taken back
    clickRoster(rig.list(), Qt::LeftButton, 2);
    clickRoster(rig.list(), Qt::LeftButton, 1);   // 乙 again: "1"...
    clickRoster(rig.list(), Qt::RightButton, 1);  // ...and "0", selected for the note
    rig.find<ui::EditBox>("编辑框2")->setText("违规");
    rig.find<ui::Button>("按钮3")->click();
    rig.find<ui::EditBox>("编辑框3")->setText("第二题: 请抢答");
    rig.find<ui::Button>("按钮6")->click();
    if (!waitUntil([&] { return !rig.console->journal().hasWaiting(); }))
        fail("the journal never caught up");
    const string report = a->address() + " " + b->address() + " " + rig.list()->cellText(2, 0);
    (void)!::write(reportFd, report.data(), report.size());
    ::kill(::getpid(), SIGKILL);
    std::_Exit(2);
}

}  // namespace

class tst_Journal : public QObject
{
    Q_OBJECT

private slots:
    // Killed in the middle of a quiz and started again: Yes brings the rows
    // back as departed rows with their names, wins and notes, and the round;
    // the buzz export holds every Buzz with its stamp and outcome; a buzzer
    // that comes back from the same machine with the same name takes its row.
    void killedNightComesBack()
    {
        QVERIFY2(!killedReport.empty() && killedReport.find(' ') != string::npos, killedReport.c_str());
        std::istringstream words(killedReport);
        string addressA, addressB, addressPage;
        words >> addressA >> addressB >> addressPage;

        ConsoleRig rig(QString::fromStdString(killedHome),
                       [](const ui::BoxRequest& r) { return answerRestore(r, ui::kYes); });
        QCOMPARE(rig.boxes.size(), size_t(1));
        QCOMPARE(rig.boxes[0].text, string("继续上一场比赛?(3名选手, 最后一轮 2)"));
        QCOMPARE(rig.boxes[0].title, string("提示"));

        ui::ReportList* list = rig.list();
        QCOMPARE(list->rowCount(), 3);
        const std::vector<std::vector<string>> rows = {
            {addressA, "甲", "2", ""}, {addressB, "乙", "0", "违规"}, {addressPage, "丙", "1", ""}};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                QCOMPARE(list->cellText(row, column), rows[size_t(row)][size_t(column)]);
        QCOMPARE(rig.find<ui::Label>("标签2")->caption(), string("2"));
        QCOMPARE(rig.count(), string("0"));

        // Every Buzz, in the order they came, with its outcome.
        const string buzzes = body(fetch(rig.console->webPort(), console::JournalKeeper::kBuzzesPath));
        QVERIFY2(buzzes.starts_with("\xEF\xBB\xBF"), buzzes.c_str());
        std::vector<string> lines;
        for (size_t at = 0, end; (end = buzzes.find("\r\n", at)) != string::npos; at = end + 2)
            lines.push_back(buzzes.substr(at, end - at));
        QCOMPARE(lines.size(), size_t(4));
        const std::vector<std::pair<string, string>> expected = {
            {"2," + utf8("乙") + "," + addressB + ",", utf8(",抢跑,")},
            {"2," + utf8("甲") + "," + addressA + ",", utf8(",抢到,")},
            {"2," + utf8("乙") + "," + addressB + ",", utf8(",随后,")},
        };
        for (size_t i = 0; i < expected.size(); ++i) {
            const string& line = lines[i + 1];
            QVERIFY2(line.starts_with(expected[i].first), line.c_str());
            QVERIFY2(line.find(expected[i].second) != string::npos, line.c_str());
            // The arrival to the microsecond: "YYYY-MM-DD hh:mm:ss.uuuuuu".
            const size_t stamp = expected[i].first.size();
            QVERIFY2(line.size() > stamp + 26 && line[stamp + 19] == '.' && line[stamp + 26] == ',', line.c_str());
        }
        // A false start says how soon after the opening, a later Buzz how far behind.
        QVERIFY(!lines[1].ends_with(",") && !lines[3].ends_with(","));
        QVERIFY(lines[2].ends_with(","));

        const string scores = body(fetch(rig.console->webPort(), console::JournalKeeper::kScoresPath));
        QCOMPARE(scores, "\xEF\xBB\xBF" + utf8("选手名称,获胜场次,备注信息\r\n甲,2,\r\n乙,0,违规\r\n丙,1,\r\n"));

        // The page comes back with its seat: its old row, not a new one.
        auto p = page(rig, kSeat, "丙", 0);
        QVERIFY(p);
        QCOMPARE(list->rowCount(), 3);
        QVERIFY(list->cellText(2, 0) != addressPage);
        QCOMPARE(list->cellText(2, 2), string("1"));

        // 甲's buzzer comes back from the same machine: its old row, not a new one.
        auto a = rig.join("甲");
        QVERIFY(a);
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->cellText(0, 0), a->address());
        QCOMPARE(list->cellText(0, 2), string("2"));
        rig.find<ui::Button>("按钮1")->click();
        rig.reactionTimePassed();
        a->receiveNow();
        QVERIFY(rig.send(*a, "QD"));
        QCOMPARE(rig.find<ui::EditBox>("编辑框3")->text(), string("甲 优先抢到了这道题！"));
        // A stranger with another name from the same machine gets a row of its own.
        auto c = rig.join("丁");
        QVERIFY(c);
        QCOMPARE(list->rowCount(), 4);
    }

    // Nothing worth offering: no box, and the window starts as it always did.
    // Offered and declined: a fresh night, the old one kept and not offered again.
    void startsAsBeforeWithNothingToOffer_data()
    {
        QTest::addColumn<int>("hoursAgo");   // -1: no journal at all
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<QString>("wins");
        QTest::addColumn<bool>("offered");
        QTest::newRow("no journal") << -1 << false << "" << false;
        QTest::newRow("a night without wins or notes") << 1 << true << "" << false;
        QTest::newRow("ended 13 hours ago") << 13 << false << "3" << false;
        QTest::newRow("ended an hour ago, declined") << 1 << false << "3" << true;
        QTest::newRow("crashed two days ago, declined") << 48 << true << "3" << true;
    }
    void startsAsBeforeWithNothingToOffer()
    {
        QFETCH(int, hoursAgo);
        QFETCH(bool, crashed);
        QFETCH(QString, wins);
        QFETCH(bool, offered);
        QTemporaryDir home;
        const fs::path folder = fs::path(home.path().toStdString()) / "quizbuzzer";
        fs::path old;
        if (hoursAgo >= 0) {
            old = pastNight(folder, nsAgo(std::chrono::hours(hoursAgo + 2)),
                            crashed ? 0 : nsAgo(std::chrono::hours(hoursAgo)), wins.toStdString());
            QVERIFY(!old.empty());
        }
        for (int start = 0; start < 2; ++start) {
            ConsoleRig rig(home.path(), [](const ui::BoxRequest& r) { return answerRestore(r, ui::kNo); });
            const size_t boxes = offered && start == 0 ? 1 : 0;
            QCOMPARE(rig.boxes.size(), boxes);
            if (boxes)
                QCOMPARE(rig.boxes[0].text, string("继续上一场比赛?(1名选手, 最后一轮 7)"));
            QCOMPARE(rig.list()->rowCount(), 0);
            QCOMPARE(rig.find<ui::Label>("标签2")->caption(), string("1"));
            QCOMPARE(rig.count(), string("0"));
            QCOMPARE(rig.find<ui::EditBox>("计时")->text(), string("30"));
            QCOMPARE(rig.log()->text(), string());
            // The big screen (here: the guide) opens as it always did.
            rig.clock.advance(console::Console::kOwnScreenWaitMs);
            QCOMPARE(rig.started.size(), size_t(1));
        }
        if (!old.empty())
            QVERIFY(fs::exists(old));
    }

    // A data folder that cannot be written (not a folder at all; a disk that
    // is full): the quiz goes on, the log says so once, the footer warns.
    // Once the disk takes writes again the warning goes.
    void unwritableFolderStopsNothing_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("not a folder") << false;
        QTest::newRow("disk full") << true;
    }
    void unwritableFolderStopsNothing()
    {
        QFETCH(bool, full);
        QTemporaryDir home;
        if (!full) {
            std::ofstream(home.filePath("quizbuzzer").toStdString()) << "a file where the folder goes";
        }
        ConsoleRig rig(home.path(), [](const ui::BoxRequest& r) { return cautiousAnswer(r); });
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        if (full) {
            rlimit none = before;
            none.rlim_cur = 1;   // every write past the first byte of a file fails
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &none), 0);
        }
        auto a = rig.join("甲");
        QVERIFY(a);
        rig.find<ui::Button>("按钮1")->click();
        rig.reactionTimePassed();
        a->receiveNow();
        QVERIFY(rig.send(*a, "QD"));
        clickRoster(rig.list(), Qt::LeftButton, 0);
        const string decided = "ST" "MG甲 优先抢到了这道题！";
        QCOMPARE(receivedBy(*a, decided.size()), decided);
        QCOMPARE(rig.list()->cellText(0, 2), string("1"));
        QVERIFY(!rig.console->journal().isWriting());

        const string log = rig.log()->text();
        const string line = "本场记录无法写入磁盘";
        QVERIFY2(log.find(line) != string::npos, log.c_str());
        QCOMPARE(log.find(line), log.rfind(line));
        const string warning = "注意: 本场记录无法写入磁盘,比赛照常进行";
        QVERIFY(rig.find<ui::Label>("标签6")->caption().find(warning) != string::npos);

        if (full) {
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &before), 0);
            QVERIFY(waitUntil([&] { return rig.console->journal().isWriting(); },
                              console::JournalKeeper::kRetryMs * 3));
            QVERIFY(rig.find<ui::Label>("标签6")->caption().find(warning) == string::npos);
            const string scores = body(fetch(rig.console->webPort(), console::JournalKeeper::kScoresPath));
            QVERIFY2(scores.find(utf8("甲,1,")) != string::npos, scores.c_str());
        }
    }

    // Nights past their time go at start; the folder is kept under its bound,
    // oldest nights first, never the night being written.
    void oldNightsGo()
    {
        QTemporaryDir home;
        const fs::path folder(home.path().toStdString());
        const fs::path ancient = pastNight(folder, nsAgo(std::chrono::hours(24 * 91)), 0, "1");
        const fs::path older = pastNight(folder, nsAgo(std::chrono::hours(48)), 0, "1");
        const fs::path recent = pastNight(folder, nsAgo(std::chrono::hours(24)), 0, "1");
        QVERIFY(!ancient.empty() && !older.empty() && !recent.empty());
        std::ofstream(older.parent_path() / (older.stem().string() + "-scores.csv")) << "x";
        const auto stamp = std::chrono::file_clock::now() - std::chrono::hours(24 * 91);
        for (const fs::directory_entry& e : fs::directory_iterator(folder))
            if (e.path().filename().string().starts_with(ancient.stem().string()))
                fs::last_write_time(e.path(), stamp);
        const auto now = nsAgo(std::chrono::hours(0));
        console::NightsFolder::prune(folder, now);
        QCOMPARE(console::NightsFolder::nights(folder), (std::vector<fs::path>{older, recent}));
        // Room for one night only: the oldest goes with its exports.
        console::NightsFolder::prune(folder, now, older, fs::file_size(recent) + 1);
        QCOMPARE(console::NightsFolder::nights(folder), std::vector<fs::path>{older});
        console::NightsFolder::prune(folder, now, older, 1);
        QCOMPARE(console::NightsFolder::nights(folder), std::vector<fs::path>{older});
        console::NightsFolder::prune(folder, now, {}, 1);
        QVERIFY(fs::is_empty(folder));
    }

    // What a contestant or the host typed is a cell, never a formula or a
    // broken line, and reads back in Chinese.
    void exportCellsAreSafe()
    {
        QTemporaryDir home;
        console::Journal j;
        QVERIFY(j.open(fs::path(home.path().toStdString()) / "night-x.sqlite", 1));
        const std::vector<std::pair<string, string>> names = {
            {"=1+2", "'=1+2"}, {"@SUM(A1)", "'@SUM(A1)"}, {"a,b", "\"a,b\""},
            {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"two\r\nlines", "\"two\r\nlines\""}, {"张三", utf8("张三")}};
        QVERIFY(j.begin());
        for (const auto& [name, shown] : names)
            QVERIFY(j.putRow({j.nextRowId(), name, name, "", "", "-1", ""}, 1, 0));
        QVERIFY(j.commit());
        const string csv = console::CsvExport(j).scoresCsv();
        for (const auto& [name, shown] : names)
            QVERIFY2(csv.find("\r\n" + shown + ",-1,\r\n") != string::npos, (name + " in " + csv).c_str());
    }
};

int main(int argc, char** argv)
{
    // The killed console runs first, in a child of its own, before this
    // process has a QApplication or a thread.
    char folder[] = "/tmp/qb-journal.XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    killedHome = folder;
    int report[2];
    if (::pipe(report) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        playAndDie(argc, argv, killedHome, report[1]);
    }
    ::close(report[1]);
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;)
        killedReport.append(buf, size_t(n));
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        killedReport = "the quiz did not end by SIGKILL: " + killedReport;

    QApplication app(argc, argv);
    tst_Journal t;
    const int failed = QTest::qExec(&t, argc, argv);
    fs::remove_all(killedHome);
    return failed;
}

#include "tst_journal.moc"
