#include "arbitration.h"

#include "broadcast.h"
#include "console_form.h"
#include "message_box.h"
#include "numbers.h"
#include "quiz_watcher.h"
#include "wire.h"

namespace console {

Arbitration::Arbitration(ConsoleForm& form, BuzzOrder& order, QuizWatcher& watcher)
    : form_(form), order_(order), watcher_(watcher)
{
}

void Arbitration::takeBuzz(std::string_view peer, Time arrived)
{
    takeBuzz(peer, arrived, arrived, false);
}

void Arbitration::takeBuzz(std::string_view peer, Time arrived, Time pressed, bool clamped)
{
    // Logged like every message, and nothing more: no count, no order entry.
    if (arrived < openedAt_ + kMinReaction) {
        watcher_.falseStart(peer, arrived - openedAt_);
        return;
    }
    order_.emplace_back(peer);
    // Before the count: writing "1" decides at once and shows the host's box.
    watcher_.buzzTaken(peer, arrived, {pressed, clamped});
    const double n = text::textToInteger(form_.buzzCount->text());
    form_.buzzCount->setText(text::numberToText(n + 1));   // decides at "1", nested
}

void Arbitration::countChanged()
{
    if (!text::equals(form_.buzzCount->text(), "1"))
        return;
    BroadcastToRoster(form_, wire::kLockBuzzers);
    // Only a Buzz brings the count to "1", after appending; should the count
    // ever read "1" with nobody in the order, there is no winner to name, so
    // the buzzers stay locked and nobody is announced.
    if (order_.empty())
        return;
    const text::Text first = order_.front();   // copies: the box below runs other handlers
    const text::Text name = form_.roster->cellText(form_.roster->findRow(first), 1);
    form_.notice->setText(text::join({name, " 优先抢到了这道题！"}));
    BroadcastToRoster(form_, wire::compose(wire::kPopupNotice, form_.notice->text()));
    ui::messageBox(text::join({"已有人抢答了:\r\n", first, "\r\n", name}), ui::kIconInformation,
                   "请注意!!");
}

void Arbitration::buzzersOpened(Time at)
{
    openedAt_ = at;
}

void Arbitration::clearOrder()
{
    order_.clear();
}

}  // namespace console
