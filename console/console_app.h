// The console program: the buzz order, the main window with its handlers
// bound, the web pages and the room's big screen beside it, the big screen
// (or the guide) opened at start, unless a big screen of its own came back,
// and the confirmation before closing.
//
// Public: the program (main.cpp), the tests' console rig, bench/.
#pragma once

#include "buzz_order.h"
#include "quiz_watcher.h"
#include "wire.h"

#include <QPointer>

#include <memory>

namespace console {

class Arbitration;
class BigScreen;
class ConsoleForm;
class HostControls;
class InboundDispatch;
class JournalKeeper;
class ConsoleSite;
class Roster;

class Console
{
public:
    static constexpr int kSameAsPort = -1;
    static constexpr int kPortAfter = -1;
    // How long a starting console waits for a big screen of its own before
    // it opens one: the page it opened before a restart reconnects every
    // second, and a second one would only stand in front of it.
    static constexpr int kOwnScreenWaitMs = 3000;
    // `port`: where contestants connect (0 lets the system choose, for tests).
    // `discoveryPort`: the UDP port buzzers look for the console at; the same
    // number as `port` unless given. `webPort`: where browsers fetch the
    // pages and join; the port after `port` unless given (6768 beside 6767;
    // 0 beside 0: one the system chooses).
    explicit Console(int port = wire::kPort, int discoveryPort = kSameAsPort, int webPort = kPortAfter);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Loads the main window: shown centred, its created event opens the guide.
    // Before it, when the last night should be offered back, the host was
    // asked whether to continue it (at construction, before any contestant
    // could join).
    void start();

    // The main window; null once the host has closed it.
    ConsoleForm* form() const;
    const BuzzOrder& buzzOrder() const { return order_; }
    const Roster& roster() const { return *roster_; }
    Arbitration& arbitration() { return *arbitration_; }
    BigScreen& bigScreen() { return *bigScreen_; }
    JournalKeeper& journal() { return *journal_; }
    // Where browsers join; 0 when the web port could not be listened on.
    int webPort() const { return webPort_; }

private:
    void bindHandlers();
    void reportListening();
    void listenForBrowsers(int webPort);
    bool closeQuery();
    void openBigScreenOrGuide();
    // What the host's click did is in the journal at once.
    template <class Act>
    auto hostClick(Act act);

    BuzzOrder order_;   // lives until the program ends, past the window
    int port_;
    int discoveryPort_;
    int webPort_ = 0;
    // The window deletes itself when the host closes it (or ~Console does).
    // The handler objects below hold references to it and outlive it; only
    // handlers bound to its controls and endpoint call them, and those go
    // with it.
    QPointer<ConsoleForm> form_;
    std::unique_ptr<BigScreen> bigScreen_;
    std::unique_ptr<JournalKeeper> journal_;
    QuizWatchers watchers_;   // the big screen, then the journal
    std::unique_ptr<ConsoleSite> site_;   // outlives the form's endpoint
    std::unique_ptr<Arbitration> arbitration_;
    std::unique_ptr<Roster> roster_;
    std::unique_ptr<InboundDispatch> inbound_;
    std::unique_ptr<HostControls> controls_;
};

}  // namespace console
