// Report list: the roster's columns, rows kept as exact GBK bytes, find row
// (whole text, ASCII case folded, two-byte characters exact; through removed
// and rewritten rows), removing rows, out-of-range cells, and the mouse rules: a press on a row's first cell selects it, any
// other press clears the selection, and a completed click raises its handler
// after that. The keyboard moves the selection without raising handlers.

// Mouse input goes through the platform layer as a user's would: implicit
// grab, focus, and a double click made of two presses.
#define QTEST_QPA_MOUSE_HANDLING

#include "report_list.h"

#include "form_name.h"
#include "gbk.h"
#include "test_strings.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

// Lets std::string be held in a QVariant, so it can serve as a Qt metatype.
Q_DECLARE_METATYPE(std::string)

namespace {

// Copies the bytes unchanged, embedded zeros included, so the list receives exactly the bytes of
// each data row with no text decoding in between.
std::string str(const QByteArray& b) { return b.toStdString(); }

// The console's roster columns.
void addRosterColumns(ui::ReportList& list)
{
    // Four columns; dump and the out-of-range rows below rely on this count, so column 4 is always
    // one past the last.
    list.addColumn("选手IP", 150);
    list.addColumn("选手名称", 100);
    list.addColumn("获胜场次", 100);
    list.addColumn("备注信息", 200);
}

// Every cell, rows separated by '/', cells by '|'.
std::string dump(const ui::ReportList& list)
{
    std::string out;
    for (int r = 0; r < list.rowCount(); ++r) {
        if (r)
            out += '/';
        // The 4 matches addRosterColumns. An empty cell still adds its separator, so two rows
        // holding only "a" and "b" in their first cells dump as "a|||/b|||".
        for (int c = 0; c < 4; ++c) {
            if (c)
                out += '|';
            out += list.cellText(r, c);
        }
    }
    return out;
}

// A shown window holding the roster list, with click recording.
struct Roster
{
    // Parent of the list, so destroying the Roster destroys the list with it.
    QWidget window;
    ui::ReportList* list;
    std::vector<int> leftSaw;   // currentRow() inside each left-click handler
    // Same as leftSaw, for the right-click handler.
    std::vector<int> rightSaw;

    explicit Roster(int rows = 3)
    {
        window.resize(600, 500);
        list = new ui::ReportList("超级列表框1", &window);
        list->setGeometry(10, 10, 456, 312);
        addRosterColumns(*list);
        for (int r = 0; r < rows; ++r)
            list->addRow(std::string("10.0.0.") + std::to_string(r + 1) + ":5000");
        // Each handler records the current row at the moment it runs. This shows what the press
        // did to the selection before the click was raised.
        list->onLeftClick([this] { leftSaw.push_back(list->currentRow()); });
        list->onRightClick([this] { rightSaw.push_back(list->currentRow()); });
        window.show();
        // Waits for the window to be exposed, so that visualRect gives real geometry and
        // synthesized mouse events land on drawn rows.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QWidget* viewport() const { return list->viewport(); }
    QPoint cell(int row, int column) const
    {
        // visualRect is in viewport coordinates, which is where the tests send mouse events.
        return list->visualRect(list->model()->index(row, column)).center();
    }
    QPoint belowRows() const
    {
        // Needs at least one row. The point is 40 pixels under the last row's bottom edge, inside
        // the viewport but on no row.
        const QRect last = list->visualRect(list->model()->index(list->rowCount() - 1, 0));
        return QPoint(20, last.bottom() + 40);
    }
    void select(int row)
    {
        // Goes through the selection model, not the mouse, so no click handler runs. It selects
        // column 0, the only cell a press ever highlights.
        list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect);
    }
    // What is highlighted: (row, column) pairs.
    QList<QPoint> selectedCells() const
    {
        // Each QPoint holds the row in x and the column in y.
        QList<QPoint> out;
        for (const QModelIndex& i : list->selectionModel()->selectedIndexes())
            out << QPoint(i.row(), i.column());
        return out;
    }
};

}  // namespace

class tst_ReportList : public QObject
{
    Q_OBJECT

private slots:
    void columnsAndSettings();
    void addRow_data();
    void addRow();
    void findRow_data();
    void findRow();
    void removeRow_data();
    void removeRow();
    void findRowFollowsRewrittenCells();
    void removingKeepsTheSelectedRow();
    void setCellText_data();
    void setCellText();
    void cellTextOutOfRange_data();
    void cellTextOutOfRange();
    void cellsShowTheirText();
    void longCellsDrawCut();
    void manyRows();

    void click_data();
    void click();
    void releaseOutsideIsNoClick();
    void dragDoesNotMoveSelection();
    void doubleClickIsTwoClicks();
    void keyboardSelectsWithoutHandlers();
    void middleButtonDoesNothing();
};

void tst_ReportList::columnsAndSettings()
{
    ui::ReportList list("超级列表框1", nullptr);
    addRosterColumns(list);
    QCOMPARE(list.objectName(), ui::formName("超级列表框1"));
    QCOMPARE(list.columnCount(), 4);
    const QStringList titles{u"选手IP"_qs, u"选手名称"_qs, u"获胜场次"_qs, u"备注信息"_qs};
    const QList<int> widths{150, 100, 100, 200};
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(list.headerItem()->text(c), titles[c]);
        QCOMPARE(list.columnWidth(c), widths[c]);
        // Only the horizontal bits are compared; any vertical alignment flags are ignored.
        QCOMPARE(Qt::Alignment(list.headerItem()->textAlignment(c)) & Qt::AlignHorizontal_Mask,
                 Qt::AlignLeft);
    }
    QVERIFY(!list.isHeaderHidden());
    QVERIFY(!list.rootIsDecorated());
    QVERIFY(!list.isSortingEnabled());
    QCOMPARE(list.selectionMode(), QAbstractItemView::SingleSelection);
    // Items are selected cell by cell, not as whole rows. This is why the click tests expect only
    // column 0 highlighted.
    QCOMPARE(list.selectionBehavior(), QAbstractItemView::SelectItems);
    QCOMPARE(list.rowCount(), 0);
    QCOMPARE(list.currentRow(), -1);

    // Rows stay in the order they came, whatever their text.
    list.addRow("b");
    // "a" goes after "b": no sorting, and adding a row selects nothing.
    list.addRow("a");
    QCOMPARE(list.cellText(0), std::string("b"));
    QCOMPARE(list.cellText(1), std::string("a"));
    QCOMPARE(list.currentRow(), -1);
}

void tst_ReportList::addRow_data()
{
    QTest::addColumn<int>("before");
    QTest::newRow("empty list") << 0;
    QTest::newRow("one row") << 1;
    QTest::newRow("many rows") << 37;
}

void tst_ReportList::addRow()
{
    QFETCH(int, before);
    ui::ReportList list("超级列表框1", nullptr);
    addRosterColumns(list);
    for (int i = 0; i < before; ++i)
        list.addRow("x");
    // addRow returns the new row's index, which equals the row count before the call; its other
    // three cells start empty.
    QCOMPARE(list.addRow("192.168.1.5:1024"), before);
    QCOMPARE(list.rowCount(), before + 1);
    QCOMPARE(list.cellText(before, 0), std::string("192.168.1.5:1024"));
    for (int c = 1; c < 4; ++c)
        QCOMPARE(list.cellText(before, c), std::string());
}

void tst_ReportList::findRow_data()
{
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<QByteArray>("wanted");
    QTest::addColumn<int>("row");

    QTest::newRow("empty list") << QByteArrayList{} << QByteArray("a") << -1;
    QTest::newRow("whole text") << QByteArrayList{"10.0.0.1:80", "10.0.0.2:80"}
                                << QByteArray("10.0.0.2:80") << 1;
    QTest::newRow("row is longer: no prefix match")
        << QByteArrayList{"192.168.1.5:10245"} << QByteArray("192.168.1.5:1024") << -1;
    QTest::newRow("row is shorter")
        << QByteArrayList{"192.168.1.5:1024"} << QByteArray("192.168.1.5:10245") << -1;
    // The longer row above is skipped, so the exact row at index 1 is found.
    QTest::newRow("prefix row before the exact one")
        << QByteArrayList{"192.168.1.5:10245", "192.168.1.5:1024"}
        << QByteArray("192.168.1.5:1024") << 1;
    QTest::newRow("ASCII case ignored") << QByteArrayList{"Host-A"} << QByteArray("hOST-a") << 0;
    // "a" and "A" both match "a"; of rows 1, 2 and 3 the topmost, 1, is returned.
    QTest::newRow("first from the top") << QByteArrayList{"x", "a", "A", "a"} << QByteArray("a")
                                        << 1;
    QTest::newRow("GBK exact") << QByteArrayList{"选手01", "选手02"} << QByteArray("选手02") << 1;
    // B0 41 and B0 61 are two different characters; their trail bytes happen
    // to be 'A' and 'a'.
    QTest::newRow("trail byte not folded") << QByteArrayList{"\xB0\x41"} << QByteArray("\xB0\x61")
                                           << -1;
    QTest::newRow("letters after a character folded")
        << QByteArrayList{"\xB0\x41Z"} << QByteArray("\xB0\x41z") << 0;
    // 0xC1 and 0xE1 differ only by 0x20, like an ASCII case pair, but folding applies to ASCII
    // letters alone.
    QTest::newRow("high single bytes exact") << QByteArrayList{"\xC1"} << QByteArray("\xE1") << -1;
    // An empty wanted text matches only a cell that is empty as well, here row 1.
    QTest::newRow("empty text matches an empty cell") << QByteArrayList{"a", ""} << QByteArray()
                                                      << 1;
    QTest::newRow("empty text, no empty cell") << QByteArrayList{"a"} << QByteArray() << -1;
    // Blanks are not trimmed: "a " does not equal "a".
    QTest::newRow("spaces count") << QByteArrayList{"a "} << QByteArray("a") << -1;
}

void tst_ReportList::findRow()
{
    QFETCH(QByteArrayList, rows);
    QFETCH(QByteArray, wanted);
    QFETCH(int, row);
    ui::ReportList list("超级列表框1", nullptr);
    addRosterColumns(list);
    for (const QByteArray& r : rows)
        list.addRow(str(r));
    QCOMPARE(list.findRow(str(wanted)), row);
}

// Rows are removed one after another by number (numbers as they stand at
// each removal); then every row keeps its cells and its id, and find row
// still gives the first row from the top.
void tst_ReportList::removeRow_data()
{
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<QList<int>>("removed");
    QTest::addColumn<QByteArray>("after");   // first cells, '/' between rows
    QTest::addColumn<QByteArray>("wanted");
    QTest::addColumn<int>("row");

    QTest::newRow("the top row") << QByteArrayList{"a", "b", "c"} << QList<int>{0} << QByteArray("b/c")
                                 << QByteArray("c") << 1;
    QTest::newRow("the last row") << QByteArrayList{"a", "b", "c"} << QList<int>{2} << QByteArray("a/b")
                                  << QByteArray("c") << -1;
    QTest::newRow("the first of two: the other is found")
        << QByteArrayList{"x", "A", "a"} << QList<int>{1} << QByteArray("x/a") << QByteArray("A") << 1;
    QTest::newRow("the lower of two: the upper stays found")
        << QByteArrayList{"a", "x", "A"} << QList<int>{2} << QByteArray("a/x") << QByteArray("a") << 0;
    QTest::newRow("every row") << QByteArrayList{"a", "a"} << QList<int>{0, 0} << QByteArray()
                               << QByteArray("a") << -1;
    QTest::newRow("out of range: nothing") << QByteArrayList{"a", "b"} << QList<int>{2, -1}
                                           << QByteArray("a/b") << QByteArray("b") << 1;
    QTest::newRow("from the middle, twice") << QByteArrayList{"a", "b", "c", "d", "e"}
                                            << QList<int>{1, 2} << QByteArray("a/c/e")
                                            << QByteArray("e") << 2;
}

void tst_ReportList::removeRow()
{
    QFETCH(QByteArrayList, rows);
    QFETCH(QList<int>, removed);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, wanted);
    QFETCH(int, row);
    ui::ReportList list("超级列表框1", nullptr);
    addRosterColumns(list);
    std::vector<ui::ReportList::RowId> ids;
    for (const QByteArray& r : rows) {
        const int added = list.addRow(str(r));
        list.setCellText(added, 1, str(r) + " name");
        // Column 1 gets a copy of the first cell plus " name", and each row's id is kept. The loop
        // below then checks that cells and ids move with their row.
        ids.push_back(list.rowId(added));
    }
    for (const int r : removed)
        list.removeRow(r);
    std::string firstCells;
    for (int r = 0; r < list.rowCount(); ++r) {
        if (r)
            firstCells += '/';
        firstCells += list.cellText(r, 0);
        QCOMPARE(list.cellText(r, 1), list.cellText(r, 0) + " name");
        // The widget item shows the GBK reading of the stored bytes for every row left.
        QCOMPARE(list.topLevelItem(r)->text(0), gbk::toQString(list.cellText(r, 0)));
    }
    QCOMPARE(firstCells, str(after));
    QCOMPARE(list.topLevelItemCount(), list.rowCount());
    QCOMPARE(list.findRow(str(wanted)), row);
    // Ids: a row left keeps its own; a removed row's id finds nothing.
    int left = 0;
    // A removed row's id has a negative rowOf. Surviving ids must come back as rows 0, 1, 2… in
    // order, and left must reach rowCount, so no surviving row's id is lost.
    for (const ui::ReportList::RowId id : ids) {
        const int at = list.rowOf(id);
        if (at >= 0) {
            QCOMPARE(at, left++);
            QCOMPARE(list.rowId(at), id);
        }
    }
    QCOMPARE(left, list.rowCount());
}

// Rewriting a row's first cell moves it in the index; the first row from the
// top is still the one found.
void tst_ReportList::findRowFollowsRewrittenCells()
{
    ui::ReportList list("超级列表框1", nullptr);
    addRosterColumns(list);
    list.addRow("a");
    list.addRow("b");
    list.addRow("B");
    // Rows become b,b,B: no "a" remains, and "B" folds to the topmost "b", row 0.
    list.setCellText(0, 0, "b");
    QCOMPARE(list.findRow("a"), -1);
    QCOMPARE(list.findRow("B"), 0);
    // Rows become a,b,B: "B" is now found at row 1 and "A" at row 0.
    list.setCellText(0, 0, "a");
    QCOMPARE(list.findRow("B"), 1);
    QCOMPARE(list.findRow("A"), 0);
    // Rows become a,c,B: the only cell folding to "b" is row 2. After removing it, "C" finds row
    // 1.
    list.setCellText(1, 0, "c");
    QCOMPARE(list.findRow("b"), 2);
    list.removeRow(2);
    QCOMPARE(list.findRow("b"), -1);
    QCOMPARE(list.findRow("C"), 1);
}

// The host's selection stays on its row when rows above it go.
void tst_ReportList::removingKeepsTheSelectedRow()
{
    Roster roster(5);
    roster.list->selectionModel()->setCurrentIndex(roster.list->model()->index(3, 0),
                                                   QItemSelectionModel::ClearAndSelect);
    QCOMPARE(roster.list->currentRow(), 3);
    roster.list->removeRow(0);
    roster.list->removeRow(1);
    QCOMPARE(roster.list->currentRow(), 1);
    QCOMPARE(roster.list->cellText(1), std::string("10.0.0.4:5000"));
}

void tst_ReportList::setCellText_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QByteArray>("after");  // dump of both rows

    QTest::newRow("name") << 1 << 1 << QByteArray("选手01") << QByteArray("a|||/b|选手01||");
    QTest::newRow("last column") << 0 << 3 << QByteArray("违规!") << QByteArray("a|||违规!/b|||");
    QTest::newRow("first column") << 0 << 0 << QByteArray("z") << QByteArray("z|||/b|||");
    QTest::newRow("emptied") << 0 << 0 << QByteArray() << QByteArray("|||/b|||");
    // Rows -1 and 2 of two, and columns -1 and 4 of four, change nothing; the dump stays
    // "a|||/b|||".
    QTest::newRow("row -1") << -1 << 0 << QByteArray("x") << QByteArray("a|||/b|||");
    QTest::newRow("row = count") << 2 << 0 << QByteArray("x") << QByteArray("a|||/b|||");
    QTest::newRow("column -1") << 0 << -1 << QByteArray("x") << QByteArray("a|||/b|||");
    QTest::newRow("column 4 of 4") << 0 << 4 << QByteArray("x") << QByteArray("a|||/b|||");
}

void tst_ReportList::setCellText()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QByteArray, cell);
    QFETCH(QByteArray, after);
    ui::ReportList list("超级列表框1", nullptr);
    addRosterColumns(list);
    list.addRow("a");
    list.addRow("b");
    list.setCellText(row, column, str(cell));
    QCOMPARE(dump(list), str(after));
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(list.columnCount(), 4);
}

void tst_ReportList::cellTextOutOfRange_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("row -1") << -1 << 0;
    QTest::newRow("row = count") << 2 << 0;
    QTest::newRow("row far out") << 1000000 << 1;
    QTest::newRow("column -1") << 0 << -1;
    QTest::newRow("column 4 of 4") << 1 << 4;
}

void tst_ReportList::cellTextOutOfRange()
{
    QFETCH(int, row);
    QFETCH(int, column);
    ui::ReportList list("超级列表框1", nullptr);
    addRosterColumns(list);
    list.addRow("a");
    list.addRow("b");
    // Every cell is filled first, so an empty result can only mean out of range, not an empty
    // cell.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            list.setCellText(r, c, "full");
    QCOMPARE(list.cellText(row, column), std::string());
    QVERIFY(list.cellBytes(row, column).empty());
}

// The cells keep the exact bytes, also ones that are not valid GBK, and the
// list draws their GBK reading.
void tst_ReportList::cellsShowTheirText()
{
    ui::ReportList list("超级列表框1", nullptr);
    addRosterColumns(list);
    list.addRow("192.168.1.5:1024");
    list.setCellText(0, 1, "选手01");
    // Bytes the existing comment calls invalid GBK, stored and read back unchanged.
    list.setCellText(0, 3, "\xFF\x30" "bad");
    const std::string longCell(70000, 'w');
    list.setCellText(0, 2, longCell);
    QCOMPARE(list.cellText(0, 1), std::string("选手01"));
    QCOMPARE(list.cellText(0, 3), std::string("\xFF\x30" "bad"));
    QCOMPARE(list.cellText(0, 2), longCell);
    QTreeWidgetItem* item = list.topLevelItem(0);
    QCOMPARE(item->text(0), u"192.168.1.5:1024"_qs);
    QCOMPARE(item->text(1), u"选手01"_qs);
    // Compared with the decoder's own reading of the same bytes rather than with a fixed string.
    QCOMPARE(item->text(3), gbk::toQString("\xFF\x30" "bad"));
    // Cells can be neither edited nor dragged.
    QCOMPARE(item->flags() & (Qt::ItemIsEditable | Qt::ItemIsDragEnabled), Qt::ItemFlags());
}

// A 1 MiB name draws at once in a shown list: only its first characters are
// drawn, on one line, while the cell keeps every byte.
void tst_ReportList::longCellsDrawCut()
{
    Roster roster(0);
    roster.list->addRow("192.168.1.5:1024");
    // 1,048,576 'N's, then CR LF and one more character.
    const std::string name = std::string(1 << 20, 'N') + "\r\n尾";
    QElapsedTimer took;
    took.start();
    roster.list->setCellText(0, 1, name);
    roster.list->setCellText(0, 3, "\r\n备注");
    // grab paints the list, so the time measured includes drawing the huge cell.
    roster.list->grab();
    QVERIFY2(took.elapsed() < 1000, QByteArray::number(took.elapsed()) + " ms");
    QVERIFY(roster.list->cellText(0, 1) == name);
    // The shown text is cut to 512 'N's and an ellipsis, while cellText above still returns every
    // byte.
    QCOMPARE(roster.list->topLevelItem(0)->text(1), QString(512, u'N') + u'…');
    // CR and LF each show as a blank, keeping the cell on one line; the stored bytes keep them.
    QCOMPARE(roster.list->topLevelItem(0)->text(3), u"  备注"_qs);
    QCOMPARE(roster.list->cellText(0, 3), std::string("\r\n备注"));
}

// Thousands of rows on a shown list: every row is where it was added and the
// last is found.
void tst_ReportList::manyRows()
{
    Roster roster(0);
    const int rows = 20000;
    for (int r = 0; r < rows; ++r) {
        // Row r is "10.(r/256).(r%256).1:6000", so each first cell is distinct.
        const std::string peer = "10." + std::to_string(r / 256) + "." + std::to_string(r % 256)
                                 + ".1:6000";
        QCOMPARE(roster.list->addRow(peer), r);
        roster.list->setCellText(r, 2, "0");
    }
    QCOMPARE(roster.list->rowCount(), rows);
    // 78*256+31 = 19999, the last row of 20000.
    QCOMPARE(roster.list->findRow("10.78.31.1:6000"), 78 * 256 + 31);
    // Shorter than the row's text, so it is not found: no prefix match.
    QCOMPARE(roster.list->findRow("10.78.31.1:600"), -1);
    QCOMPARE(roster.list->cellText(rows - 1, 2), std::string("0"));
}

void tst_ReportList::click_data()
{
    QTest::addColumn<bool>("right");
    QTest::addColumn<int>("row");        // -1: below the rows
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("selectedBefore");
    QTest::addColumn<int>("seen");       // current row inside the handler

    QTest::newRow("left on first cell") << false << 1 << 0 << -1 << 1;
    QTest::newRow("left on first cell moves selection") << false << 2 << 0 << 0 << 2;
    QTest::newRow("left on selected row") << false << 0 << 0 << 0 << 0;
    // A left press on column 2 of the selected row 1 clears the selection, so the handler sees -1.
    QTest::newRow("left on another column clears") << false << 1 << 2 << 1 << -1;
    QTest::newRow("left on last column clears") << false << 0 << 3 << 0 << -1;
    // Row -1 means a press on the empty area under the rows.
    QTest::newRow("left below the rows clears") << false << -1 << 0 << 2 << -1;
    QTest::newRow("left below the rows, nothing selected") << false << -1 << 0 << -1 << -1;
    QTest::newRow("right moves selection") << true << 2 << 0 << 0 << 2;
    QTest::newRow("right on another column clears") << true << 0 << 1 << 0 << -1;
    QTest::newRow("right below the rows clears") << true << -1 << 0 << 1 << -1;
}

void tst_ReportList::click()
{
    QFETCH(bool, right);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, selectedBefore);
    QFETCH(int, seen);

    Roster roster;
    if (selectedBefore >= 0)
        roster.select(selectedBefore);
    QCOMPARE(roster.list->currentRow(), selectedBefore);

    // Row -1 means the empty area under the rows, reached through belowRows.
    const QPoint at = row >= 0 ? roster.cell(row, column) : roster.belowRows();
    QTest::mouseClick(roster.viewport(), right ? Qt::RightButton : Qt::LeftButton, {}, at);

    const std::vector<int> expected{seen};
    // Exactly one call, to the pressed button's handler, and none to the other.
    QCOMPARE(right ? roster.rightSaw : roster.leftSaw, expected);
    QVERIFY((right ? roster.leftSaw : roster.rightSaw).empty());
    QCOMPARE(roster.list->currentRow(), seen);
    // Only the first cell is ever highlighted.
    QCOMPARE(roster.selectedCells(),
             seen >= 0 ? QList<QPoint>{QPoint(seen, 0)} : QList<QPoint>{});
}

// The press already chose the row; releasing outside the list completes no
// click.
void tst_ReportList::releaseOutsideIsNoClick()
{
    Roster roster;
    // Window point (550,450) lies right of and below the list's 10..466 × 10..322 geometry, mapped
    // into viewport coordinates.
    const QPoint outside = roster.viewport()->mapFrom(&roster.window, QPoint(550, 450));
    QTest::mousePress(roster.viewport(), Qt::LeftButton, {}, roster.cell(1, 0));
    // The press alone has already moved the selection to row 1.
    QCOMPARE(roster.list->currentRow(), 1);
    QTest::mouseRelease(roster.viewport(), Qt::LeftButton, {}, outside);
    QVERIFY(roster.leftSaw.empty());

    // A later full click still raises the handler, seeing row 2.
    QTest::mouseClick(roster.viewport(), Qt::LeftButton, {}, roster.cell(2, 0));
    QCOMPARE(roster.leftSaw, std::vector<int>{2});
}

// Pressing on one row and releasing on another neither drags a selection
// along nor starts a drag: the pressed row stays selected.
void tst_ReportList::dragDoesNotMoveSelection()
{
    Roster roster;
    // The mouse moves over row 1 and then column 1 of row 2, and is released on row 2. The handler
    // still runs once, with row 0 from the press.
    QTest::mousePress(roster.viewport(), Qt::LeftButton, {}, roster.cell(0, 0));
    QTest::mouseMove(roster.viewport(), roster.cell(1, 0));
    QTest::mouseMove(roster.viewport(), roster.cell(2, 1));
    QTest::mouseRelease(roster.viewport(), Qt::LeftButton, {}, roster.cell(2, 0));
    QCOMPARE(roster.leftSaw, std::vector<int>{0});
    QCOMPARE(roster.selectedCells(), QList<QPoint>{QPoint(0, 0)});
}

// The second press of a double click selects like the first and its release
// is a second click.
void tst_ReportList::doubleClickIsTwoClicks()
{
    Roster roster;
    // This replaces the Roster's handler; otherwise four entries would appear. Clearing the
    // selection inside it shows that the second press of the double click selects row 1 again.
    roster.list->onLeftClick([&] {
        roster.leftSaw.push_back(roster.list->currentRow());
        roster.list->clearSelection();
    });
    QTest::mouseDClick(roster.viewport(), Qt::LeftButton, {}, roster.cell(1, 0));
    QCOMPARE(roster.leftSaw, (std::vector<int>{1, 1}));

    roster.select(0);
    // A right double click on column 3 clears the selection at each press, so both right-click
    // calls see -1.
    QTest::mouseDClick(roster.viewport(), Qt::RightButton, {}, roster.cell(2, 3));
    QCOMPARE(roster.rightSaw, (std::vector<int>{-1, -1}));
}

void tst_ReportList::keyboardSelectsWithoutHandlers()
{
    Roster roster;
    // The click gives the list focus and selects row 0, raising the handler once.
    QTest::mouseClick(roster.viewport(), Qt::LeftButton, {}, roster.cell(0, 0));
    QCOMPARE(roster.leftSaw.size(), size_t(1));
    QTest::keyClick(roster.list, Qt::Key_Down);
    QCOMPARE(roster.list->currentRow(), 1);
    // Right arrow keeps the highlight on column 0 of the current row.
    QTest::keyClick(roster.list, Qt::Key_Right);
    QCOMPARE(roster.selectedCells(), QList<QPoint>{QPoint(1, 0)});
    QTest::keyClick(roster.list, Qt::Key_Down);
    QCOMPARE(roster.list->currentRow(), 2);
    QCOMPARE(roster.selectedCells(), QList<QPoint>{QPoint(2, 0)});
    QTest::keyClick(roster.list, Qt::Key_Up);
    QCOMPARE(roster.list->currentRow(), 1);
    // The key presses moved the selection, but no further handler ran.
    QCOMPARE(roster.leftSaw.size(), size_t(1));
    QVERIFY(roster.rightSaw.empty());
}

void tst_ReportList::middleButtonDoesNothing()
{
    Roster roster;
    roster.select(1);
    // A middle click on row 2 leaves row 1 selected and raises no handler.
    QTest::mouseClick(roster.viewport(), Qt::MiddleButton, {}, roster.cell(2, 0));
    QCOMPARE(roster.list->currentRow(), 1);
    QVERIFY(roster.leftSaw.empty());
    QVERIFY(roster.rightSaw.empty());
}

// Builds the application and runs every private slot of the test object.
QTEST_MAIN(tst_ReportList)
#include "tst_report_list.moc"
