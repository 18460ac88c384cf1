// Who buzzed first. Taking a Buzz only appends to the buzz order and writes
// the raised count into 人数标签; that box's text-changed handler decides the
// question when the count becomes "1": lock every buzzer, announce the first
// buzzer's name, tell the host.
//
// A Buzz that arrives sooner after the buzzers were opened than anyone can
// react is a false start: it was sent before the contestant could see the
// buzzer open (a held key, a script), and it is not taken.
//
// Owned by Console beside the form it holds a reference to; called only by
// handlers of the form's controls and endpoint, which the form owns, so it
// never runs once the form (deleted on close) is gone.
//
// Public: the tests' console rig (console/tests/console_rig.h) includes it.
#pragma once

#include "buzz_order.h"

#include "text.h"

#include <QPointer>

#include <chrono>
#include <string_view>
#include <vector>

namespace ui {
class Timer;
}

namespace console {

class ConsoleForm;
class QuizWatcher;

class Arbitration
{
public:
    using Time = std::chrono::system_clock::time_point;
    // No person sees a screen change and presses a key faster than this; a
    // Buzz that arrives sooner after the open was sent before it.
    static constexpr std::chrono::milliseconds kMinReaction{100};
    // The notice that comes with the reopening after a false start.
    static constexpr std::string_view kFalseStartNotice =
        "刚才抢得太早了(开始后0.1秒内的抢答不算),现在可以重新抢答!";

    Arbitration(ConsoleForm& form, BuzzOrder& order, QuizWatcher& watcher);

    // A Buzz from `peer` (dispatch of "QD") that reached this machine at
    // `arrived` (the server endpoint's clock). Not taken within kMinReaction
    // of the last opening.
    void takeBuzz(std::string_view peer, Time arrived);
    // The same, pressed at `pressed` as the endpoint estimates it (it raises
    // Buzzes in that order); `clamped`: the contestant's stamp was held back.
    void takeBuzz(std::string_view peer, Time arrived, Time pressed, bool clamped);
    // The buzzers were opened at `at` (the server endpoint's clock): by the
    // next round, or reopened by the host. Until the first opening every Buzz
    // is taken.
    void buzzersOpened(Time at);
    // Text-changed handler of 人数标签.
    void countChanged();
    // Next round: a new question starts with nobody in the order.
    void clearOrder();

private:
    void falseStart(std::string_view peer, Time arrived);
    void reopenFalseStarts();

    ConsoleForm& form_;
    BuzzOrder& order_;
    QuizWatcher& watcher_;
    Time openedAt_{};
    // Contestants refused for a false start since the last opening, to be
    // opened again when the window has passed; the timer is the form's.
    std::vector<text::Text> falseStarts_;
    QPointer<ui::Timer> reopen_;
};

}  // namespace console
