// The room's big screen: keeps the screen's state (ScreenModel) from what
// the console's handlers tell it (QuizWatcher) and from the window, and sends
// it whole to every big screen soon after it changes. ConsoleSite greets a
// big screen that joins with the same state (screenGreeting).
//
// Owned by Console, which outlives the form; it reads the form only from
// handlers of the form's own controls and endpoint, and from its own timer,
// which the form owns.
//
// Public: used outside console/web/ (Console, the tests, bench).
#pragma once

#include "network_interfaces.h"
#include "quiz_watcher.h"
#include "screen_model.h"

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QTimer;

namespace console {

class ConsoleForm;

class BigScreen : public QuizWatcher
{
public:
    // How long changes gather before they are sent: a countdown tick, a
    // click or a burst of contestants joining becomes one message.
    static constexpr int kGatherMs = 20;

    // Every big screen: how many there are, and sending them one message.
    struct Screens {
        std::function<std::size_t()> count;
        std::function<void(const std::string& utf8)> send;
    };

    explicit BigScreen(ConsoleForm& form);
    ~BigScreen() override;

    void setScreens(Screens screens) { screens_ = std::move(screens); }
    // The port contestants' browsers join at; 0 while nobody can.
    void setWebPort(int port);

    // The whole state as the big screens are sent it, read afresh.
    std::string stateJson();
    // What a big screen that joins is sent first: the whole state.
    std::string screenGreeting() { return stateJson(); }
    const ScreenModel& model() const { return model_; }

    // QuizWatcher
    void questionStarted() override;
    void buzzersOpened() override;
    void buzzersLocked() override;
    void buzzTaken(std::string_view peer, Time arrived, const Press& press) override;
    void falseStart(std::string_view peer, std::chrono::nanoseconds afterOpening) override;
    void noticeSent() override;
    void contestantJoined() override;
    void contestantLeft() override;
    void windowChanged() override;

    // The join addresses of these interfaces at `port`: every physical
    // interface's, or, when there is none, every other one's.
    static std::vector<std::string> joinAddresses(const std::vector<ui::NetworkInterface>& interfaces,
                                                  int port);

private:
    void changed();
    void send();
    void readWindow();

    ConsoleForm& form_;
    QPointer<QTimer> gather_;   // owned by the form
    Screens screens_;
    ScreenModel model_;
    int webPort_ = 0;
    int contestants_ = 0;
    std::vector<std::string> joinShown_;   // what the model's QR codes are of
    std::string lastSent_;
};

}  // namespace console
