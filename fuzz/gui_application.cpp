/*
 * Makes one QApplication per process on the offscreen platform, so fuzz targets can build widgets
 * without a display.
 */
#include "fuzz_target.h"

#include <QApplication>

void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static, since QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);   // lives until the process ends
}
