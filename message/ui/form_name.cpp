/*
 * Maps GBK form names to QObject names, and ends the program with a fatal message when a lookup
 * finds no matching control.
 */
#include "form_name.h"

#include "gbk.h"

#include <QObject>
#include <QtGlobal>

#include <string>

namespace ui {

QString formName(std::string_view gbkName) { return gbk::toQString(gbkName); }

void setFormName(QObject* object, std::string_view gbkName)
{
    object->setObjectName(formName(gbkName));
}

void missingControl(std::string_view gbkName)
{
    qFatal("the form has no control %s of that kind", std::string(gbkName).c_str());
}

}  // namespace ui
