#include "application.h"

#include "program_services.h"

#include <QFont>
#include <QStringList>

namespace ui {
namespace {

bool plainLoopAskedByUs = false;

// Qt's own poll loop, not glib's: glib checks and dispatches every source of
// a wake before a socket's handler runs, which made a Buzz wait tens of
// microseconds longer for its LockBuzzers. Qt reads the choice while the
// application is made; the programs this one starts are not told (the
// constructor takes it back). Someone who chose a loop keeps theirs.
int& withPlainEventLoop(int& argc)
{
#ifndef _WIN32
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
        plainLoopAskedByUs = true;
    }
#endif
    return argc;
}

}  // namespace

Application::Application(int& argc, char** argv)
    : QApplication(withPlainEventLoop(argc), argv)
{
    if (plainLoopAskedByUs) {
        qunsetenv("QT_NO_GLIB");
        plainLoopAskedByUs = false;
    }
    setQuitOnLastWindowClosed(true);
    enterProgramFolder();

    // The system's face first; Chinese faces behind it for the characters it
    // lacks, wherever one of them is installed.
    QFont gui = font();
    QStringList families{gui.family()};
    for (const char* face : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Source Han Sans SC",
                             "Droid Sans Fallback", "Microsoft YaHei", "SimSun"}) {
        if (!families.contains(QLatin1String(face)))
            families << QLatin1String(face);
    }
    gui.setFamilies(families);
    setFont(gui);
}

}  // namespace ui
