// Whether a window's controls are what its table says: the same controls,
// each of its row's kind, in its row's parent, at its row's
// place, with its row's text. Shared by the builder's test and the test of
// the programs' own windows.
//
// Public: part of test_support's interface, for its users.
#pragma once

#include "button.h"
#include "control_table.h"
#include "edit_box.h"
#include "form_name.h"
#include "gbk.h"
#include "group_box.h"
#include "label.h"
#include "picture_box.h"
#include "report_list.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace table_check {

// The control's text as a row gives it; none for kinds without one.
inline std::optional<text::Text> textOf(const QWidget* control)
{
    if (auto* l = qobject_cast<const ui::Label*>(control))
        return l->caption();
    if (auto* b = qobject_cast<const ui::Button*>(control))
        return b->caption();
    if (auto* e = qobject_cast<const ui::EditBox*>(control))
        return e->text();
    if (auto* g = qobject_cast<const ui::GroupBox*>(control))
        return gbk::fromQString(g->title());
    return std::nullopt;
}

inline bool isKind(const QWidget* control, ui::ControlKind kind)
{
    auto* edit = qobject_cast<const ui::EditBox*>(control);
    switch (kind) {
    case ui::ControlKind::Label: return qobject_cast<const ui::Label*>(control);
    case ui::ControlKind::Button: return qobject_cast<const ui::Button*>(control);
    case ui::ControlKind::SingleLineEdit: return edit && qobject_cast<QLineEdit*>(edit->editor());
    case ui::ControlKind::MultiLineEdit: return edit && qobject_cast<QPlainTextEdit*>(edit->editor());
    case ui::ControlKind::GroupBox: return qobject_cast<const ui::GroupBox*>(control);
    case ui::ControlKind::ReportList: return qobject_cast<const ui::ReportList*>(control);
    case ui::ControlKind::PictureBox: return qobject_cast<const ui::PictureBox*>(control);
    }
    return false;
}

// The form names of the form's controls, in the order of its children (their
// stacking, bottom first).
inline QStringList controlNames(const QWidget& form)
{
    QStringList names;
    for (const QWidget* w : form.findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_")))
            names << w->objectName();
    return names;
}

// What differs first, or an empty text when the window is as its table says.
// `formWrites`: controls whose text the form writes itself as it opens (a
// footer it fills in), so their rows' texts are not compared.
inline QString tableMismatch(const QWidget& form, ui::ControlTable table,
                             std::initializer_list<std::string_view> formWrites = {})
{
    QStringList built = controlNames(form);
    QStringList rows;
    for (const ui::ControlRow& row : table)
        rows << ui::formName(row.name);
    built.sort();
    rows.sort();
    if (built != rows)
        return QStringLiteral("controls: ") + built.join(u' ') + QStringLiteral("; table: ")
               + rows.join(u' ');

    for (const ui::ControlRow& row : table) {
        const QString name = ui::formName(row.name);
        const auto* control = form.findChild<QWidget*>(name);
        if (!isKind(control, row.kind))
            return name + QStringLiteral(": another kind");
        const QWidget* parent = row.parent.empty() ? &form : form.findChild<QWidget*>(ui::formName(row.parent));
        if (control->parentWidget() != parent)
            return name + QStringLiteral(": another parent");
        const QRect rect(row.rect.left, row.rect.top, row.rect.width, row.rect.height);
        if (control->geometry() != rect)
            return name + QStringLiteral(": at %1,%2 %3x%4").arg(control->x()).arg(control->y())
                              .arg(control->width()).arg(control->height());
        if (std::find(formWrites.begin(), formWrites.end(), row.name) != formWrites.end())
            continue;
        const std::optional<text::Text> text = textOf(control);
        if (text ? *text != row.text : !row.text.empty())
            return name + QStringLiteral(": text ") + (text ? gbk::toQString(*text) : QStringLiteral("(none)"));
    }
    return {};
}

}  // namespace table_check
