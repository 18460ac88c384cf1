// The handler of 服务器1's DataArrived: each message from a contestant is
// logged, then dispatched by its code (the rule in inbound.h).
//
// Owned by Console beside the form it holds a reference to; called only by
// the form's server endpoint, which the form owns, so it never runs once the
// form (deleted on close) is gone.
#pragma once

#include <functional>
#include <string_view>

namespace console {

class Arbitration;
class ConsoleForm;
class QuizWatcher;

class InboundDispatch
{
public:
    InboundDispatch(ConsoleForm& form, Arbitration& arbitration, QuizWatcher& watcher);

    void dataArrived();
    // Told of each NameReport once the name is in the sender's row, before
    // the watcher hears of it.
    void onNamed(std::function<void(std::string_view peer)> named) { named_ = std::move(named); }

private:
    ConsoleForm& form_;
    Arbitration& arbitration_;
    QuizWatcher& watcher_;
    std::function<void(std::string_view peer)> named_;
};

}  // namespace console
