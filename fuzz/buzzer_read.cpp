// The buzzer's handling of one read, whatever the console sends: locks at the
// front lock the button, and the first other code acts with its payload.
#include "fuzz_target.h"

#include "button.h"
#include "commands.h"
#include "label.h"
#include "main_form.h"
#include "program_services.h"
#include "text.h"
#include "wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ensureGuiApplication();
    static buzzer::MainForm* form = [] {
        ui::installBeeper([] {});
        return new buzzer::MainForm;
    }();
    form->buzzButton->setDisabledState(false);
    form->noticeLabel->setCaption("旧");

    const std::string_view received = bytesOf(data, size);
    buzzer::commands::dispatch(*form, received);

    const text::Text whole = text::fromBytes(received);
    std::string_view rest = whole;
    const bool locked = rest.starts_with(wire::kLockBuzzers);
    while (rest.starts_with(wire::kLockBuzzers))
        rest.remove_prefix(2);
    const wire::Message m = wire::split(rest);
    const bool opened = m.code == wire::kOpenBuzzers;
    FUZZ_CHECK(form->buzzButton->disabled() == (locked && !opened));
    if (opened || m.code == wire::kBoardNotice || m.code == wire::kPopupNotice)
        FUZZ_CHECK(form->noticeLabel->caption() == m.payload);
    else
        FUZZ_CHECK(form->noticeLabel->caption() == "旧");
    return 0;
}
