// Where Tab takes the keyboard focus in a window, as form names: the walk a
// user makes through a form with the Tab key. For the tests of the forms'
// order and of the builder that sets it.
//
// Public: part of test_support's interface, for its users.
#pragma once

#include "form_name.h"

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace tab_walk {

// The control's name; an edit box's typing widget answers for its box.
inline QString controlName(const QWidget* w)
{
    if (!w)
        return QStringLiteral("(no focus)");
    if (w->objectName().isEmpty() && w->parentWidget())
        return w->parentWidget()->objectName();
    return w->objectName();
}

// Gives `start` (a form name in `form`) the focus, presses Tab `steps` times
// and lists where the focus went after each press. The window must be active.
inline QStringList walk(QWidget& form, std::string_view start, int steps)
{
    auto* first = form.findChild<QWidget*>(ui::formName(start));
    if (!first)
        return {QStringLiteral("(no control to start at)")};
    first->setFocus(Qt::TabFocusReason);
    QStringList seen;
    for (int i = 0; i < steps; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << controlName(QApplication::focusWidget());
    }
    return seen;
}

// Form names as the tests write them (GBK literals), for comparing with walk().
inline QStringList names(std::initializer_list<std::string_view> gbkNames)
{
    QStringList list;
    for (std::string_view n : gbkNames)
        list << ui::formName(n);
    return list;
}

}  // namespace tab_walk
