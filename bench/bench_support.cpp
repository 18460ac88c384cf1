/*
 * Builds the application a benchmark runs unattended: the offscreen platform unless
 * QT_QPA_PLATFORM names another, every message box answered OK and each program start answered
 * true.
 */
#include "bench_support.h"

#include "message_box.h"
#include "program_services.h"

#include <QByteArray>
#include <QtGlobal>

void offscreenUnlessChosen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

std::unique_ptr<ui::Application> unattendedApplication()
{
    offscreenUnlessChosen();
    // QApplication keeps a reference to its argument count.
    static int argc = 1;
    // The name and argv array are static too, so the pointers given to the application outlive
    // this call.
    static char name[] = "console";
    static char* argv[] = {name, nullptr};
    auto app = std::make_unique<ui::Application>(argc, argv);
    ui::installBoxAnswerer([](const ui::BoxRequest&) { return int(ui::kOk); });
    ui::installProgramStarter([](const text::Text&, bool) { return true; });
    return app;
}
