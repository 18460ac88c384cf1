/*
 * Turns a control table into widgets: each row's kind picks the widget class, its parent is the
 * form or an earlier group box found by name, and the row's rectangle places it.
 */
#include "form_builder.h"

#include "button.h"
#include "edit_box.h"
#include "form_name.h"
#include "geometry.h"
#include "group_box.h"
#include "label.h"
#include "picture_box.h"
#include "report_list.h"

namespace ui {
namespace {

QWidget* create(const ControlRow& row, QWidget* parent)
{
    switch (row.kind) {
    case ControlKind::Label:
        return new Label(row.name, row.text, parent);
    case ControlKind::Button:
        return new Button(row.name, row.text, parent);
    case ControlKind::SingleLineEdit:
        return new EditBox(EditBox::Lines::Single, row.name, parent);
    case ControlKind::MultiLineEdit:
        return new EditBox(EditBox::Lines::Multi, row.name, parent);
    case ControlKind::GroupBox:
        return new GroupBox(row.name, row.text, parent);
    case ControlKind::ReportList:
        return new ReportList(row.name, parent);
    case ControlKind::PictureBox:
        return new PictureBox(row.name, parent);
    }
    return nullptr;
}

}  // namespace

void buildControls(QWidget& form, ControlTable table)
{
    for (const ControlRow& row : table) {
        // findControl ends the program unless the named group box was already made, so a group
        // box's row must precede its children's.
        QWidget* parent = row.parent.empty() ? &form : findControl<GroupBox>(form, row.parent);
        QWidget* control = create(row, parent);
        place(control, row.rect.left, row.rect.top, row.rect.width, row.rect.height);
        // Edit boxes take no text in their constructor, so the row's text becomes their first
        // content here.
        if (auto* box = qobject_cast<EditBox*>(control))
            box->setText(row.text);
    }
}

}  // namespace ui
