#include "arbitration.h"

#include "broadcast.h"
#include "console_form.h"
#include "message_box.h"
#include "numbers.h"
#include "quiz_watcher.h"
#include "room_state.h"
#include "timer.h"
#include "wire.h"

#include <algorithm>

namespace console {

Arbitration::Arbitration(ConsoleForm& form, BuzzOrder& order, QuizWatcher& watcher)
    : form_(form), order_(order), watcher_(watcher)
{
    reopen_ = new ui::Timer({}, 0, &form_);
    reopen_->onTick([this] { reopenFalseStarts(); });
}

void Arbitration::takeBuzz(std::string_view peer, Time arrived)
{
    // Logged like every message, and nothing more: no count, no order entry.
    if (arrived < openedAt_ + kMinReaction) {
        watcher_.falseStart(peer, arrived - openedAt_);
        falseStart(peer, arrived);
        return;
    }
    order_.emplace_back(peer);
    // Before the count: writing "1" decides at once and shows the host's box.
    watcher_.buzzTaken(peer, arrived);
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
    // Pages show who won, the winner's unmistakably; after the lock, as the
    // announcement is.
    form_.room.decided(form_.roster->rowId(form_.roster->findRow(first)));
    form_.server->sendToPage(first, wonNote());
    SendToPages(form_, lostNote(name), first);
    ui::messageBox(text::join({"已有人抢答了:\r\n", first, "\r\n", name}), ui::kIconInformation,
                   "请注意!!");
}

void Arbitration::buzzersOpened(Time at)
{
    openedAt_ = at;
    // Everyone is opened now: a reopening still waiting has nothing left to do.
    falseStarts_.clear();
    if (reopen_)
        reopen_->setPeriod(0);
}

void Arbitration::clearOrder()
{
    order_.clear();
}

void Arbitration::falseStart(std::string_view peer, Time arrived)
{
    // A page shows the false start at once; the reopening follows.
    form_.server->sendToPage(peer, earlyNote());
    if (std::find(falseStarts_.begin(), falseStarts_.end(), peer) == falseStarts_.end())
        falseStarts_.emplace_back(peer);
    if (!reopen_ || reopen_->period() > 0)
        return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(openedAt_ + kMinReaction - arrived);
    // A little past the window, so a press right after the reopening is taken.
    reopen_->setPeriod(int(std::max<std::int64_t>(1, wait.count())) + 5);
}

void Arbitration::reopenFalseStarts()
{
    reopen_->setPeriod(0);
    std::vector<text::Text> peers;
    peers.swap(falseStarts_);
    // Decided, or locked by the host since: the question is over for them too.
    if (!order_.empty() || !form_.room.isOpen())
        return;
    const text::Text message = wire::compose(wire::kOpenBuzzers, kFalseStartNotice);
    for (const text::Text& peer : peers)
        form_.server->SendData(peer, message);
}

}  // namespace console
