// Report list: columns with titles and widths, rows of GBK cells, single
// selection, never sorted.
//
// Cells keep their exact bytes; each draws at most one line of
// kMaxShownLineChars characters (shown_text.h), so a 1 MiB name costs no more
// to draw than a short one.
//
// Rows are numbered from 0 in the order they were added; removing one
// renumbers those below it. A row is selected
// only through its first-column cell; a mouse press anywhere else in the list
// (another column, beside the rows) clears the selection. The left- and
// right-click handlers run when a click is completed inside the list, after
// the press has moved or cleared the selection, so currentRow() in a handler
// is the row this click chose, or -1. Selecting with the keyboard raises
// neither handler and stays in the first column (Left and Right scroll).
//
// Public: part of ui's interface, for its users.
#pragma once

#include "text.h"

#include <QTreeWidget>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ui {

class ReportList : public QTreeWidget
{
    Q_OBJECT

public:
    ReportList(std::string_view formName, QWidget* parent);

    void addColumn(std::string_view title, int width);

    int rowCount() const;
    // A new last row with `firstCell` in column 0; returns its number.
    int addRow(std::string_view firstCell);
    // Nothing happens when the row does not exist.
    void removeRow(int row);
    // First row from the top whose column 0 equals `firstCell` as a whole,
    // ASCII letters compared without regard to case; -1 when none. Looked up
    // in an index: as fast with 10,000 rows as with 10.
    int findRow(std::string_view firstCell) const;

    // A row's id stays the same while the row lives, whatever rows above it
    // are removed; ids are never reused and grow in the order rows are added.
    using RowId = std::uint64_t;
    static constexpr RowId kNoRow = 0;
    RowId rowId(int row) const;
    // The row's number now; -1 when it was removed.
    int rowOf(RowId id) const;
    // The cell's exact text; empty when the row or column does not exist.
    text::Text cellText(int row, int column = 0) const;
    // The same bytes without a copy, for a loop over many rows; valid until
    // the next write to the list (a cell or a row).
    std::string_view cellBytes(int row, int column = 0) const;
    // Nothing happens when the row or column does not exist.
    void setCellText(int row, int column, std::string_view cell);
    // The selected row, or -1.
    int currentRow() const;

    void onLeftClick(std::function<void()> handler);
    void onRightClick(std::function<void()> handler);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void pressAt(QMouseEvent* event);
    bool hasCell(int row, int column) const;

    struct Row {
        RowId id;
        std::vector<text::Text> cells;   // exact bytes, by column
    };
    void index(const Row& row);
    void unindex(const Row& row);

    std::deque<Row> rows_;   // in order, so ids ascend
    RowId nextId_ = kNoRow + 1;
    // Rows by a hash of column 0 as findRow compares it; each list in row order.
    std::unordered_map<std::uint64_t, std::vector<RowId>> byFirstCell_;
    int columns_ = 0;
    Qt::MouseButton pressed_ = Qt::NoButton;
    std::function<void()> leftClick_;
    std::function<void()> rightClick_;
};

}  // namespace ui
