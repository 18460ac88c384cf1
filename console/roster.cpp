#include "roster.h"

#include "console_form.h"
#include "message_box.h"
#include "quiz_watcher.h"

namespace console {

Roster::Roster(ConsoleForm& form, QuizWatcher& watcher) : form_(form), watcher_(watcher) {}

void Roster::clientConnected()
{
    form_.roster->addRow(form_.server->GetClient());
    watcher_.contestantJoined();
}

void Roster::clientLeft()
{
    // Every departure is logged and listed for the host in a notice that
    // stops nothing: however fast contestants come and go, the host's
    // buttons and clicks keep acting.
    const text::Text peer = form_.server->GetClient();
    form_.log->append(text::join({"\r\n有选手掉线:", peer}));
    watcher_.contestantLeft();
    if (!departures_)
        departures_ = new ui::NoticeWindow(ui::kDefaultBoxTitle, ui::kIconStop,
                                           kListedDepartures, &form_);
    departures_->post(text::join({"有选手掉线:", peer}));
}

}  // namespace console
