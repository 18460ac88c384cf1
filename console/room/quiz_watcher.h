// What happens in the quiz, told as it happens to whoever shows it elsewhere
// (the big screen). The console's handlers call these at the points where
// they already act, and nothing they do depends on it: the window, the log,
// the boxes and every message stay as they are.
//
// Implemented by BigScreen and JournalKeeper, told together through
// QuizWatchers; called by Arbitration, HostControls, Roster and
// InboundDispatch. Each call must be quick and must not run a nested loop:
// buzzTaken comes before the buzzers are locked.
//
// Public: console/, console/web/ (BigScreen), console/journal/ (JournalKeeper).
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

namespace console {

class QuizWatcher
{
public:
    using Time = std::chrono::system_clock::time_point;

    virtual ~QuizWatcher() = default;

    // 下一轮: a new question, every buzzer open.
    virtual void questionStarted() = 0;
    // 全员允许抢答: open again, in the same question.
    virtual void buzzersOpened() = 0;
    // 全员禁止抢答, or a message the console could not read.
    virtual void buzzersLocked() = 0;
    // When a Buzz was pressed, as well as the console can tell: a browser's
    // own stamp held within what its link allows, else the arrival.
    struct Press {
        Time at;
        // The stamp claimed a press well before what the link allows (a
        // page's clock gone wrong, or a lie): `at` is the earliest it allows.
        bool clamped = false;
    };
    // A Buzz taken into the buzz order, which reached this machine at
    // `arrived`, pressed at `press`; the first of a question decides it.
    virtual void buzzTaken(std::string_view peer, Time arrived, const Press& press) = 0;
    // A Buzz not taken: it came `afterOpening` after the buzzers opened.
    virtual void falseStart(std::string_view peer, std::chrono::nanoseconds afterOpening) = 0;
    // 发送全员通知 or 消息框短通知 sent the text of 编辑框3.
    virtual void noticeSent() = 0;
    virtual void contestantJoined() = 0;
    virtual void contestantLeft() = 0;
    // The window shows something else: the round, the countdown, a name or
    // the wins in the roster.
    virtual void windowChanged() = 0;
};

// Several watchers told the same, in the order they were added.
class QuizWatchers : public QuizWatcher
{
public:
    void add(QuizWatcher& watcher) { watchers_.push_back(&watcher); }

    void questionStarted() override { each([](QuizWatcher& w) { w.questionStarted(); }); }
    void buzzersOpened() override { each([](QuizWatcher& w) { w.buzzersOpened(); }); }
    void buzzersLocked() override { each([](QuizWatcher& w) { w.buzzersLocked(); }); }
    void buzzTaken(std::string_view peer, Time arrived, const Press& press) override
    {
        each([&](QuizWatcher& w) { w.buzzTaken(peer, arrived, press); });
    }
    void falseStart(std::string_view peer, std::chrono::nanoseconds afterOpening) override
    {
        each([&](QuizWatcher& w) { w.falseStart(peer, afterOpening); });
    }
    void noticeSent() override { each([](QuizWatcher& w) { w.noticeSent(); }); }
    void contestantJoined() override { each([](QuizWatcher& w) { w.contestantJoined(); }); }
    void contestantLeft() override { each([](QuizWatcher& w) { w.contestantLeft(); }); }
    void windowChanged() override { each([](QuizWatcher& w) { w.windowChanged(); }); }

private:
    template <class F>
    void each(F f)
    {
        for (QuizWatcher* w : watchers_)
            f(*w);
    }
    std::vector<QuizWatcher*> watchers_;
};

}  // namespace console
