// The handler of 服务器1's DataArrived: each message from a contestant is
// logged, then dispatched by its code (the rule in inbound.h).
//
// Owned by Console beside the form it holds a reference to; called only by
// the form's server endpoint, which the form owns, so it never runs once the
// form (deleted on close) is gone.
#pragma once

namespace console {

class Arbitration;
class ConsoleForm;
class QuizWatcher;
class Roster;

class InboundDispatch
{
public:
    InboundDispatch(ConsoleForm& form, Arbitration& arbitration, Roster& roster, QuizWatcher& watcher);

    void dataArrived();

private:
    ConsoleForm& form_;
    Arbitration& arbitration_;
    Roster& roster_;
    QuizWatcher& watcher_;
};

}  // namespace console
