#include "program_services.h"

#include "edit_box.h"
#include "gbk.h"
#include "window_stacking.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#endif

namespace ui {
namespace {

ProgramStarter installedStarter;
ProgramEnder installedEnder;
Beeper installedBeeper;

// Words separated by blanks; double quotes group blanks into a word and are
// dropped; there are no escapes. "" is an empty word.
QStringList splitCommandLine(std::string_view commandLine)
{
    QStringList words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words << gbk::toQString(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << gbk::toQString(word);
    return words;
}

// A program started without waiting runs on its own, but its output would
// land in the terminal that started this one: a desktop opener without a
// browser prints a line for every browser it tried. Its output is dropped,
// and when it fails one line says so.
#ifdef _WIN32
// What the desktop opener does on Windows, done by the shell itself: the
// user's default browser for an address, the program they chose for a
// document. Windows keeps no terminal to spare from output.
bool openWithShell(const QString& target)
{
    const QString native = target.contains(QStringLiteral("://")) ? target : QDir::toNativeSeparators(target);
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
        nullptr, L"open", reinterpret_cast<const wchar_t*>(native.utf16()), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;   // the documented line between success and an error code
}
#endif

bool startDetachedQuietly(const QString& program, const QStringList& arguments)
{
#ifdef _WIN32
    if (arguments.size() == 1 && program.compare(gbk::toQString(desktopOpener()), Qt::CaseInsensitive) == 0)
        return openWithShell(arguments.front());
    return QProcess::startDetached(program, arguments);
#else
    const QString found = program.contains(QLatin1Char('/'))
                              ? (QFileInfo(program).isExecutable() ? program : QString())
                              : QStandardPaths::findExecutable(program);
    if (found.isEmpty() || QFileInfo(found).isDir())
        return false;
    const QString name = QCoreApplication::applicationName();
    const QString script = QStringLiteral(
        "\"$0\" \"$@\" </dev/null >/dev/null 2>&1 || "
        "echo \"%1: '$0 $*' failed (exit code $?)\" >&2").arg(name);
    return QProcess::startDetached(QStringLiteral("/bin/sh"),
                                   QStringList{QStringLiteral("-c"), script, found} + arguments);
#endif
}

bool startReal(std::string_view commandLine, bool wait)
{
    QStringList words = splitCommandLine(commandLine);
    if (words.isEmpty() || words.front().isEmpty())
        return false;
    const QString program = words.takeFirst();
    if (!wait)
        return startDetachedQuietly(program, words);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, words);
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    return true;
}

}  // namespace

bool startProgram(std::string_view commandLine, bool wait)
{
    if (installedStarter)
        return installedStarter(text::Text(commandLine), wait);
    return startReal(commandLine, wait);
}

text::Text desktopOpener()
{
#ifdef _WIN32
    return "explorer.exe";
#else
    return "xdg-open";
#endif
}

std::filesystem::path userDataFolder()
{
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    return local && *local ? std::filesystem::path(local) : std::filesystem::path();
#else
    // Relative values are to be ignored, as if unset.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return data;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share";
    return {};
#endif
}

text::Text programFolder()
{
    text::Text folder = gbk::fromQString(QCoreApplication::applicationDirPath());
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder;
}

void enterProgramFolder()
{
    QDir::setCurrent(QCoreApplication::applicationDirPath());
}

text::Bytes readWholeFile(std::string_view path)
{
    QFile file(gbk::toQString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

void processPendingEvents()
{
    // One pass: timers that are always due would keep a loop "until idle"
    // running for ever.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // A pass that does not wait: the boxes' writes are shown here instead.
    EditBox::showPendingWrites();
}

void endProgram(int exitCode)
{
    if (installedEnder) {
        installedEnder(exitCode);
        return;
    }
    // At once: no close query, no destructor, no other handler.
    std::fflush(nullptr);
    ::_exit(exitCode);
}

void beep()
{
    if (installedBeeper)
        installedBeeper();
    else
#ifdef _WIN32
        ::MessageBeep(MB_OK);   // the sound the user chose for a default beep
#else
        QApplication::beep();
#endif
}

int screenWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size().width() : 0;
}

int screenHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size().height() : 0;
}

void setFocus(QWidget* windowOrControl)
{
    if (!windowOrControl)
        return;
    if (windowOrControl->isWindow()) {
        windowOrControl->activateWindow();
        if (platformStacksWindows())
            windowOrControl->raise();
        // Activation gives the focus back to the control that had it; only a
        // window without one takes the focus itself.
        if (windowOrControl->focusWidget())
            return;
    }
    windowOrControl->setFocus();
}

void installProgramStarter(ProgramStarter starter) { installedStarter = std::move(starter); }
void installProgramEnder(ProgramEnder ender) { installedEnder = std::move(ender); }
void installBeeper(Beeper beeper) { installedBeeper = std::move(beeper); }

}  // namespace ui
