// A control's form name (按钮1, 编辑框3, …) is its QObject name, how the
// program's window description and the tests find it. Names are texts (GBK),
// like every text in the system.
//
// Public: part of ui's interface, for its users.
#pragma once

#include <QObject>
#include <QString>
#include <string_view>

namespace ui {

void setFormName(QObject* object, std::string_view gbkName);
// For findChild in tests and window descriptions.
QString formName(std::string_view gbkName);

[[noreturn]] void missingControl(std::string_view gbkName);

// The control named `gbkName` in `form` (inside its group boxes too), for a
// form taking typed pointers to the controls its table made. A name the form
// does not hold, or a control of another kind, is a programming error and
// ends the program.
template <class T>
T* findControl(const QObject& form, std::string_view gbkName)
{
    T* control = form.findChild<T*>(formName(gbkName));
    if (!control)
        missingControl(gbkName);
    return control;
}

}  // namespace ui
