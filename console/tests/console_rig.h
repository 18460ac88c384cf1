// A console on a loopback port chosen by the system, with every seam in place:
// a manual clock for 时钟1, a box answerer that records each box, a program
// starter that records each command line. Contestants are raw loopback peers.
//
// Public to the console's tests only: console/tests, console/web/tests and
// console/journal/tests (through the console_rig target).
#pragma once

#include "arbitration.h"
#include "console_app.h"
#include "console_form.h"
#include "form_name.h"
#include "manual_clock.h"
#include "message_box.h"
#include "program_services.h"

#include "box_checks.h"
#include "loopback_peer.h"
#include "test_strings.h"
#include "wait_until.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct StartedProgram {
    std::string commandLine;
    bool wait = false;
};

class ConsoleRig
{
public:
    ui::ManualClock clock;   // before the form, so 时钟1 ticks on it
    std::vector<ui::BoxRequest> boxes;
    std::vector<StartedProgram> started;
    // How boxes are answered; by default OK, and No to a Yes/No box.
    std::function<int(const ui::BoxRequest&)> answer;

    // `discoveryPort`: the UDP port buzzers ask at; `webPort`: where browsers
    // join; by default 0 too.
    explicit ConsoleRig(int port = 0, int discoveryPort = console::Console::kSameAsPort,
                        int webPort = console::Console::kPortAfter)
    {
        start(port, discoveryPort, webPort, ownDataHome_.path());
    }

    // A console whose user data folder is `dataHome` (where earlier nights
    // may wait), with boxes answered by `answerWith` from the start.
    ConsoleRig(const QString& dataHome, std::function<int(const ui::BoxRequest&)> answerWith)
        : answer(std::move(answerWith))
    {
        start(0, console::Console::kSameAsPort, console::Console::kPortAfter, dataHome);
    }

    ~ConsoleRig()
    {
        console.reset();
        ui::installBoxAnswerer({});
        ui::installProgramStarter({});
    }

    console::ConsoleForm* form() const { return console->form(); }

private:
    // Each console keeps its night in a folder of its own, so no test starts
    // with another test's night to offer back.
    QTemporaryDir ownDataHome_;

    void start(int port, int discoveryPort, int webPort, const QString& dataHome)
    {
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        ui::installBoxAnswerer([this](const ui::BoxRequest& r) {
            boxes.push_back(r);
            // Every box the console shows in any test shows its whole text.
            checkShowsWhole(r);
            if (answer)
                return answer(r);
            return cautiousAnswer(r);
        });
        ui::installProgramStarter([this](const text::Text& commandLine, bool wait) {
            started.push_back({commandLine, wait});
            return true;
        });
        console = std::make_unique<console::Console>(port, discoveryPort, webPort);
        console->start();
    }

public:

    template <class T>
    T* find(std::string_view formName) const
    {
        return form()->findChild<T*>(ui::formName(formName));
    }

    int port() const { return form()->server->localPort(); }
    ui::EditBox* log() const { return find<ui::EditBox>("编辑框1"); }
    ui::ReportList* list() const { return find<ui::ReportList>("超级列表框1"); }
    std::string count() const { return find<ui::EditBox>("人数标签")->text(); }

    // A contestant that connected and is listed; named when `name` is given
    // (with a NameReport, as a buzzer does).
    std::unique_ptr<LoopbackPeer> join(const char* name = nullptr)
    {
        const int rows = list()->rowCount();
        auto peer = std::make_unique<LoopbackPeer>(port());
        if (!peer->isOpen() || !waitUntil([&] { return list()->rowCount() == rows + 1; }))
            return nullptr;
        if (name && !send(*peer, std::string("XS") + name))
            return nullptr;
        return peer;
    }

    // Sends raw bytes and waits until the console has handled them (every
    // message is logged before it is dispatched).
    bool send(LoopbackPeer& peer, std::string_view bytes)
    {
        const size_t before = log()->text().size();
        return peer.send(bytes) && waitUntil([&] { return log()->text().size() > before; });
    }

    // As if the least reaction time had passed since the buzzers were last
    // opened: for tests of who wins, not of false starts.
    void reactionTimePassed() { console->arbitration().buzzersOpened({}); }

    // Closes the contestant's end and waits until the departure is logged.
    bool leave(LoopbackPeer& peer)
    {
        const size_t before = log()->text().size();
        peer.close();
        return waitUntil([&] { return log()->text().size() > before; });
    }

    std::unique_ptr<console::Console> console;
};

// Everything the peer has been sent by now, expecting exactly `expected`.
inline std::string receivedBy(LoopbackPeer& peer, size_t expected)
{
    std::string got = expected ? peer.receive(expected, 2000) : std::string();
    return got + peer.receiveNow();
}

// A real click in column 0 of `row`, or beside every row for -1.
inline void clickRoster(ui::ReportList* list, Qt::MouseButton button, int row)
{
    QPoint at;
    if (row >= 0) {
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        at = QPoint(cell.left() + 20, cell.center().y());
    } else {
        at = QPoint(20, list->viewport()->height() - 5);
    }
    QTest::mouseClick(list->viewport(), button, Qt::NoModifier, at);
}
