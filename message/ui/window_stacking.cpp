/*
 * Reports whether the running Qt platform stacks windows; every platform except offscreen and
 * minimal does.
 */
#include "window_stacking.h"

#include <QGuiApplication>
#include <QString>

namespace ui {

bool platformStacksWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace ui
