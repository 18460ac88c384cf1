#include "commands.h"

#include "main_form.h"

#include "button.h"
#include "client_endpoint.h"
#include "label.h"
#include "program_services.h"
#include "wire.h"

namespace buzzer {

namespace commands {

namespace {

void lockBuzzers(MainForm& main)
{
    main.buzzButton->setDisabledState(true);
}

void boardNotice(MainForm& main, const text::Text& payload)
{
    main.noticeLabel->setCaption(payload);
}

void openBuzzers(MainForm& main, const text::Text& payload)
{
    main.buzzButton->setDisabledState(false);
    main.noticeLabel->setCaption(payload);
}

void popupNotice(MainForm& main, const text::Text& payload)
{
    // 0 then 1 brings the window to the top of the always-on-top windows
    // without taking the focus from whatever the contestant is doing.
    main.setAlwaysOnTop(false);
    main.noticeLabel->setCaption(payload);
    ui::beep();
    main.setAlwaysOnTop(true);
}

}  // namespace

// The console's codes (message/protocol/wire.h); a page reads the same ones in
// received() of console/web/play.html.
void dispatch(MainForm& main, std::string_view received)
{
    const text::Text whole = text::fromBytes(received);
    // Locks at the front are each the same lock, so they are stepped over in
    // place: re-splitting the rest after each one would cost the square of
    // the read's length.
    std::string_view rest = whole;
    if (rest.starts_with(wire::kLockBuzzers)) {
        lockBuzzers(main);
        while (rest.starts_with(wire::kLockBuzzers))
            rest.remove_prefix(wire::kLockBuzzers.size());
        if (rest.empty())
            return;
    }
    const wire::Message message = wire::split(rest);
    if (text::equals(message.code, wire::kBoardNotice))
        boardNotice(main, message.payload);
    else if (text::equals(message.code, wire::kOpenBuzzers))
        openBuzzers(main, message.payload);
    else if (text::equals(message.code, wire::kPopupNotice))
        popupNotice(main, message.payload);
}

void buzz(MainForm& main)
{
    // Locked before sending: a second press finds it disabled.
    main.buzzButton->setDisabledState(true);
    main.client->SendData(wire::compose(wire::kBuzz));
}

}  // namespace commands

}  // namespace buzzer
