#include "report_list.h"

#include "form_name.h"
#include "gbk.h"
#include "shown_text.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace ui {
namespace {

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
unsigned char foldAscii(unsigned char c) { return isAsciiLetter(c) ? (c | 0x20) : c; }

// Whole-text equality, ASCII letters without regard to case. A byte of 0x80 or
// above starts a two-byte character, compared exactly with the byte after it:
// a trail byte may lie in the ASCII letter range, and folding it would make two
// different Chinese characters equal.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x >= 0x80) {
            if (x != y)
                return false;
            if (++i < a.size() && a[i] != b[i])
                return false;
            continue;
        }
        if (foldAscii(x) != foldAscii(y))
            return false;
    }
    return true;
}

// A hash under which every text that equalsIgnoringAsciiCase matches falls
// together (FNV-1a over the bytes as that comparison folds them).
std::uint64_t foldedHash(std::string_view s)
{
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            mix(c);
            if (++i < s.size())
                mix(static_cast<unsigned char>(s[i]));
            continue;
        }
        mix(foldAscii(c));
    }
    return h;
}

}  // namespace

ReportList::ReportList(std::string_view formName, QWidget* parent) : QTreeWidget(parent)
{
    setFormName(this, formName);
    setColumnCount(0);
    setHeaderHidden(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSortingEnabled(false);
    setUniformRowHeights(true);  // keeps thousands of rows cheap to lay out
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Not whole rows: a row shows as selected through its first cell.
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setAllColumnsShowFocus(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSortIndicatorShown(false);
}

void ReportList::addColumn(std::string_view title, int width)
{
    const int column = columns_++;
    setColumnCount(columns_);
    QTreeWidgetItem* head = headerItem();
    head->setText(column, gbk::toQString(title));
    head->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
    setColumnWidth(column, std::max(width, 0));
}

int ReportList::rowCount() const { return static_cast<int>(rows_.size()); }

int ReportList::addRow(std::string_view firstCell)
{
    const int row = rowCount();
    rows_.push_back(Row{nextId_++, {text::Text(firstCell)}});
    index(rows_.back());
    auto* item = new QTreeWidgetItem(QStringList{shownOneLine(firstCell)});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    addTopLevelItem(item);
    return row;
}

void ReportList::removeRow(int row)
{
    if (!hasCell(row, 0))
        return;
    unindex(rows_[static_cast<size_t>(row)]);
    rows_.erase(rows_.begin() + row);
    delete takeTopLevelItem(row);
}

int ReportList::findRow(std::string_view firstCell) const
{
    const auto named = byFirstCell_.find(foldedHash(firstCell));
    if (named == byFirstCell_.end())
        return -1;
    for (const RowId id : named->second) {
        const int row = rowOf(id);
        if (equalsIgnoringAsciiCase(rows_[static_cast<size_t>(row)].cells[0], firstCell))
            return row;
    }
    return -1;
}

ReportList::RowId ReportList::rowId(int row) const
{
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].id : kNoRow;
}

int ReportList::rowOf(RowId id) const
{
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), id,
                                     [](const Row& r, RowId wanted) { return r.id < wanted; });
    return at != rows_.end() && at->id == id ? static_cast<int>(at - rows_.begin()) : -1;
}

void ReportList::index(const Row& row)
{
    std::vector<RowId>& ids = byFirstCell_[foldedHash(row.cells[0])];
    ids.insert(std::upper_bound(ids.begin(), ids.end(), row.id), row.id);
}

void ReportList::unindex(const Row& row)
{
    const auto named = byFirstCell_.find(foldedHash(row.cells[0]));
    if (named == byFirstCell_.end())
        return;
    std::vector<RowId>& ids = named->second;
    ids.erase(std::remove(ids.begin(), ids.end(), row.id), ids.end());
    if (ids.empty())
        byFirstCell_.erase(named);
}

bool ReportList::hasCell(int row, int column) const
{
    // Column 0 holds each row's text even in a list given no columns.
    return row >= 0 && row < rowCount() && column >= 0 && column < std::max(columns_, 1);
}

text::Text ReportList::cellText(int row, int column) const
{
    return text::Text(cellBytes(row, column));
}

std::string_view ReportList::cellBytes(int row, int column) const
{
    if (!hasCell(row, column))
        return {};
    const auto& cells = rows_[static_cast<size_t>(row)].cells;
    return static_cast<size_t>(column) < cells.size() ? std::string_view(cells[static_cast<size_t>(column)])
                                                      : std::string_view();
}

void ReportList::setCellText(int row, int column, std::string_view cell)
{
    if (!hasCell(row, column))
        return;
    Row& r = rows_[static_cast<size_t>(row)];
    if (column == 0)
        unindex(r);
    if (static_cast<size_t>(column) >= r.cells.size())
        r.cells.resize(static_cast<size_t>(column) + 1);
    r.cells[static_cast<size_t>(column)] = cell;
    if (column == 0)
        index(r);
    topLevelItem(row)->setText(column, shownOneLine(cell));
}

int ReportList::currentRow() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ReportList::onLeftClick(std::function<void()> handler) { leftClick_ = std::move(handler); }
void ReportList::onRightClick(std::function<void()> handler) { rightClick_ = std::move(handler); }

// Qt's own press handling is bypassed: it would select any column, start
// drags and rubber bands. A press on a row's first cell selects the row; a
// press anywhere else clears the selection.
void ReportList::pressAt(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton) {
        event->accept();
        return;
    }
    pressed_ = button;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.column() == 0) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearSelection();
        selectionModel()->clearCurrentIndex();
    }
    event->accept();
}

void ReportList::mousePressEvent(QMouseEvent* event) { pressAt(event); }

// The second press of a double click is a press like the first.
void ReportList::mouseDoubleClickEvent(QMouseEvent* event) { pressAt(event); }

void ReportList::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const Qt::MouseButton button = event->button();
    if (button != pressed_)
        return;
    pressed_ = Qt::NoButton;
    if (!viewport()->rect().contains(event->position().toPoint()))
        return;  // released outside: no click
    // A copy: the handler may rebind it.
    if (auto handler = button == Qt::LeftButton ? leftClick_ : rightClick_)
        handler();
}

void ReportList::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

// Left and Right only scroll: the selection never moves off the first column.
QModelIndex ReportList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action == MoveLeft || action == MoveRight) {
        horizontalScrollBar()->triggerAction(action == MoveLeft
                                                 ? QAbstractSlider::SliderSingleStepSub
                                                 : QAbstractSlider::SliderSingleStepAdd);
        return currentIndex();
    }
    const QModelIndex index = QTreeWidget::moveCursor(action, modifiers);
    return index.isValid() ? index.siblingAtColumn(0) : index;
}

}  // namespace ui
