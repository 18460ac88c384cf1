// The roster's bound: which rows make room once it is full (a table of
// cases on a bare list), and a console through 50,000 contestants who come,
// name themselves and go: its rows and memory stop growing at the cap, the
// rows the host put something into survive, and newcomers still get in and
// are found by their address.
//
// The churn runs in a network namespace of its own, made before Qt starts,
// with every port free for the contestants' ends.
#include "roster.h"

#include "console_rig.h"
#include "own_network.h"
#include "process_memory.h"

#include <QApplication>


Q_DECLARE_METATYPE(std::string)

namespace {

bool ownNetwork = false;


}  // namespace

class tst_RosterCap : public QObject
{
    Q_OBJECT

private slots:
    void capRule_data();
    void capRule();
    void churnStopsAtTheCap();
};

// A script of steps on a roster capped at three rows: +a (a connects), -a (a
// leaves), wa (a win in a's row), za (its wins back to 0), na (a note), ea
// (the note emptied), sa (a's row selected). Then the rows' addresses.
void tst_RosterCap::capRule_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("rows");

    QTest::newRow("below the cap every row stays") << "+a -a +b -b +c" << "a/b/c";
    QTest::newRow("at the cap the oldest departed row makes room") << "+a -a +b -b +c +d" << "b/c/d";
    QTest::newRow("connected rows stay, and everyone gets in") << "+a +b +c +d" << "a/b/c/d";
    QTest::newRow("age decides, not the order of leaving") << "+a +b -b -a +c +d" << "b/c/d";
    QTest::newRow("a row with wins stays") << "+a wa -a +b -b +c +d" << "a/c/d";
    QTest::newRow("wins scored back to 0 stay") << "+a wa za -a +b -b +c +d" << "a/c/d";
    QTest::newRow("a row with a note stays") << "+a na -a +b -b +c +d" << "a/c/d";
    QTest::newRow("a note written after leaving") << "+a -a na +b -b +c +d" << "a/c/d";
    QTest::newRow("an emptied note is no note") << "+a na ea -a +b -b +c +d" << "b/c/d";
    QTest::newRow("the selected row stays") << "+a -a sa +b -b +c +d" << "a/c/d";
    QTest::newRow("nothing may make room: the roster grows") << "+a wa -a +b nb -b +c +d" << "a/b/c/d";
    QTest::newRow("past the cap, departed rows make room down to it")
        << "+a +b +c +d -a -b -c +e" << "c/d/e";
    QTest::newRow("a returning address: its old row may make room") << "+a -a +b +a +c" << "b/a/c";
}

void tst_RosterCap::capRule()
{
    QFETCH(QString, script);
    QFETCH(QString, rows);
    ui::ReportList list("超级列表框1", nullptr);
    for (const char* title : {"选手IP", "选手名称", "获胜场次", "备注信息"})
        list.addColumn(title, 100);
    console::RowCap cap(list, 3);
    for (const QString& step : script.split(' ')) {
        const std::string peer = step.mid(1).toStdString();
        const int row = list.findRow(peer);
        switch (step[0].toLatin1()) {
        case '+': cap.connected(peer); break;
        case '-': cap.left(peer); break;
        case 'w': list.setCellText(row, 2, "1"); break;
        case 'z': list.setCellText(row, 2, "0"); break;
        case 'n': list.setCellText(row, 3, "违规"); break;
        case 'e': list.setCellText(row, 3, ""); break;
        case 's':
            list.selectionModel()->setCurrentIndex(list.model()->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect);
            break;
        default: QFAIL("unknown step");
        }
    }
    QStringList left;
    for (int r = 0; r < list.rowCount(); ++r)
        left << QString::fromStdString(list.cellText(r));
    QCOMPARE(left.join('/'), rows);
}

void tst_RosterCap::churnStopsAtTheCap()
{
    if (!ownNetwork)
        QSKIP("no network namespace of its own can be made here");
    ConsoleRig rig;
    ui::ReportList* list = rig.list();
    // A winner and a noted contestant who leave, and one who stays.
    auto winner = rig.join("甲");
    QVERIFY(winner);
    clickRoster(list, Qt::LeftButton, 0);
    QCOMPARE(list->cellText(0, 2), std::string("1"));
    auto noted = rig.join("乙");
    QVERIFY(noted);
    clickRoster(list, Qt::LeftButton, 1);
    rig.find<ui::EditBox>("编辑框2")->setText("违规");
    rig.find<ui::Button>("按钮3")->click();
    QCOMPARE(list->cellText(1, 3), std::string("违规"));
    clickRoster(list, Qt::LeftButton, -1);
    QCOMPARE(list->currentRow(), -1);
    const std::string winnerAddress = winner->address(), notedAddress = noted->address();
    QVERIFY(rig.leave(*winner));
    QVERIFY(rig.leave(*noted));
    auto stayer = rig.join("丙");
    QVERIFY(stayer);
    const std::string stayerAddress = stayer->address();

    int left = 0;
    QObject::connect(rig.form()->server, &ServerEndpoint::ClientLeft, [&left] { ++left; });
    constexpr int kContestants = 50000;
    constexpr int kBurst = 100;
    double residentAtCap = 0;
    for (int done = 0; done < kContestants; done += kBurst) {
        std::vector<LoopbackPeer> burst(kBurst);
        for (int i = 0; i < kBurst; ++i) {
            QVERIFY(burst[size_t(i)].connectTo(rig.port()));
            QVERIFY(burst[size_t(i)].send("XS选手" + std::to_string(done + i)));
        }
        burst.clear();
        QVERIFY2(waitUntil([&] { return left >= done + kBurst; }, 30000), std::to_string(left).c_str());
        QVERIFY(list->rowCount() <= console::RowCap::kMaxRows);
        if (done + kBurst == 2 * console::RowCap::kMaxRows)
            residentAtCap = residentMb();
    }
    const double grown = residentMb() - residentAtCap;
    qInfo("%d rows; resident memory grew %.1f MB over the last %d contestants", list->rowCount(), grown,
          kContestants - 2 * console::RowCap::kMaxRows);
    // Each row costs about 0.6 KB: 30,000 more would be some 18 MB. (The
    // address sanitizer holds freed memory back for a while: no measure there.)
#ifndef __SANITIZE_ADDRESS__
    QVERIFY2(grown < 8, std::to_string(grown).c_str());
#endif
    QCOMPARE(list->rowCount(), console::RowCap::kMaxRows);

    // What the host put in survives, and so does the one still connected.
    // (Their names may not: a newcomer whose address is that of an older row
    // names the older row, the first one found.)
    auto rowWith = [list](const std::string& address, int column, const std::string& cell) {
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->cellText(r, 0) == address && list->cellText(r, column) == cell)
                return r;
        return -1;
    };
    QVERIFY(rowWith(winnerAddress, 2, "1") >= 0);
    QVERIFY(rowWith(notedAddress, 3, "违规") >= 0);
    QVERIFY(rowWith(stayerAddress, 1, "丙") >= 0);

    // A newcomer still gets in, is found by its address and hears broadcasts.
    // (The roster is full: its row takes the place of a departed one.)
    auto late = std::make_unique<LoopbackPeer>(rig.port());
    QVERIFY(waitUntil([&] { return list->cellText(list->rowCount() - 1) == late->address(); }));
    QCOMPARE(list->rowCount(), console::RowCap::kMaxRows);
    QVERIFY(rig.send(*late, "XS丁"));
    QCOMPARE(list->cellText(list->findRow(late->address()), 1), std::string("丁"));
    rig.find<ui::Button>("按钮4")->click();
    QCOMPARE(receivedBy(*late, 2), std::string("ST"));
    QCOMPARE(receivedBy(*stayer, 2), std::string("ST"));
}

int main(int argc, char** argv)
{
    // Before QApplication: a namespace can only be entered while the process
    // has one thread.
    ownNetwork = own_network::enter()
                 && own_network::writeFile("/proc/sys/net/ipv4/ip_local_port_range", "1024 65535");
    QApplication app(argc, argv);
    tst_RosterCap test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_roster_cap.moc"
