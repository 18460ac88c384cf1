// A window's controls as data: one row per control, in form order (the order
// they are created, which is also their stacking, Tab's walk and Enter's
// search for the default push button). Each form describes its window once in
// such a table (console_layout, main_layout, backdrop_layout); buildControls
// (form_builder.h) makes the widgets from it, and tools/dump_layout prints it
// for the end-to-end tests, which click controls by name.
//
// Plain data, no Qt: the layout files compile into the programs and into the
// build-time tool alike. Texts are GBK bytes, like every text.
//
// Public: part of ui's interface, for its users.
#pragma once

#include <span>
#include <string_view>

namespace ui {

enum class ControlKind {
    Label,
    Button,
    SingleLineEdit,
    MultiLineEdit,
    GroupBox,
    ReportList,
    PictureBox,
};

// Left and top in the parent's client area (a group box's from its own
// top-left corner), as ui::place takes them.
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct ControlRow {
    std::string_view name;     // form name: 按钮1, 编辑框3, …
    ControlKind kind;
    std::string_view text;     // caption, or an edit box's first content
    Rect rect;
    std::string_view parent;   // empty: the window; else an earlier group box
};

using ControlTable = std::span<const ControlRow>;

// The row named `name`, or null.
constexpr const ControlRow* findRow(ControlTable table, std::string_view name)
{
    for (const ControlRow& row : table)
        if (row.name == name)
            return &row;
    return nullptr;
}

// Where the control lies in the window's client area: its rectangle moved by
// the group boxes that hold it. Where a click at a control lands.
constexpr Rect rectInWindow(ControlTable table, const ControlRow& row)
{
    Rect r = row.rect;
    for (const ControlRow* p = findRow(table, row.parent); p; p = findRow(table, p->parent)) {
        r.left += p->rect.left;
        r.top += p->rect.top;
    }
    return r;
}

}  // namespace ui
