/*
 * Carries out the host's clicks and the countdown. Each action changes the window, and some also
 * reset arbitration or broadcast to every roster row. Most then tell the quiz watcher, so the big
 * screen and journal follow. The countdown box's text is the count itself: the clock decrements
 * it, and the text-changed handler stops the clock at zero.
 */
#include "host_controls.h"

#include "arbitration.h"
#include "broadcast.h"
#include "console_form.h"
#include "console_layout.h"
#include "message_box.h"
#include "numbers.h"
#include "quiz_watcher.h"
#include "room_state.h"
#include "wire.h"

namespace console {

HostControls::HostControls(ConsoleForm& form, Arbitration& arbitration, QuizWatcher& watcher)
    : form_(form), arbitration_(arbitration), watcher_(watcher)
{
}

void HostControls::nextRound()
{
    // The round lives only as the caption's text. For example, "3" parsed and incremented becomes
    // "4".
    const double round = text::textToNumber(form_.roundNumber->caption());
    form_.roundNumber->setCaption(text::numberToText(round + 1));
    form_.buzzCount->setText("0");
    // The old order is cleared before reopening. Reopening at now makes keys pressed before this
    // moment lose.
    arbitration_.clearOrder();
    arbitration_.buzzersOpened(ServerEndpoint::now());
    BroadcastToRoster(form_, text::join({wire::kOpenBuzzers, "当前的抢答轮数是:",
                                         form_.roundNumber->caption(),
                                         "\r\n请认真思考后开始抢答!"}));
    SendToPages(form_, roundNote(form_.roundNumber->caption()));
    // Told after the broadcast, so the screen starts the question once buzzers are open.
    watcher_.questionStarted();
}

void HostControls::previousRound()
{
    const double round = text::textToNumber(form_.roundNumber->caption());
    // Going back changes only the number shown; the buzz order and the buzzers stay as they are.
    form_.roundNumber->setCaption(text::numberToText(round - 1));
    SendToPages(form_, roundNote(form_.roundNumber->caption()));
    watcher_.windowChanged();
}

void HostControls::writeNote()
{
    // Writes the note into column 3 of whichever row is selected.
    form_.roster->setCellText(form_.roster->currentRow(), 3, form_.note->text());
}

void HostControls::lockAll()
{
    // Locking leaves arbitration untouched; only openAll and nextRound reset it.
    BroadcastToRoster(form_, wire::kLockBuzzers);
    watcher_.buzzersLocked();
}

void HostControls::openAll()
{
    // Reopened: whoever held a key down while locked must not win now.
    arbitration_.buzzersOpened(ServerEndpoint::now());
    BroadcastToRoster(form_, wire::kOpenBuzzers);
    watcher_.buzzersOpened();
}

void HostControls::boardNotice()
{
    BroadcastToRoster(form_, wire::compose(wire::kBoardNotice, form_.notice->text()));
    watcher_.noticeSent();
}

void HostControls::popupNotice()
{
    BroadcastToRoster(form_, wire::compose(wire::kPopupNotice, form_.notice->text()));
    watcher_.noticeSent();
}

void HostControls::statistics()
{
    // One write of the whole table: appended line by line, a long name would
    // be drawn whole, and each append lays the box out again.
    text::Text table = "答题统计如下:";
    const int rows = form_.roster->rowCount();
    for (int row = 0; row < rows; ++row)
        table += text::join({"\r\n", form_.roster->cellText(row, 1), "  获胜:",
                             form_.roster->cellText(row, 2)});
    form_.notice->setText(table);
}

void HostControls::startCountdown()
{
    // From here, countdownTick runs once a second.
    form_.countdownClock->setPeriod(kCountdownPeriodMs);
    watcher_.windowChanged();
}

void HostControls::stopCountdown()
{
    form_.countdownClock->setPeriod(0);
    form_.countdown->setText(kCountdownStart);
}

void HostControls::scoreClick(int winsDelta)
{
    const int row = form_.roster->currentRow();
    form_.selectedRow->setCaption(text::join({"当前选中的是第", text::integerToText(row), "项"}));
    // Wins are parsed from column 2 and written back. For example, "2" with a right click (-1)
    // becomes "1".
    const double wins = text::textToInteger(form_.roster->cellText(row, 2));
    form_.roster->setCellText(row, 2, text::numberToText(wins + winsDelta));
    watcher_.windowChanged();
}

void HostControls::countdownTick()
{
    // Each tick takes one from whatever the box shows, including a value the host typed.
    const double seconds = text::textToInteger(form_.countdown->text());
    form_.countdown->setText(text::numberToText(seconds - 1));
}

void HostControls::countdownChanged()
{
    // Any text but exactly "0" just refreshes the screen.
    if (!text::equals(form_.countdown->text(), "0")) {
        watcher_.windowChanged();
        return;
    }
    // Stopped before the box, so no tick arrives while the host reads it.
    form_.countdownClock->setPeriod(0);
    watcher_.windowChanged();
    // Shown last, after the screen has been told the countdown stopped.
    ui::messageBox("时间到了！！", ui::kIconStop);
}

}  // namespace console
