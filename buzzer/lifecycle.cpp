#include "lifecycle.h"

#include "backdrop_form.h"
#include "main_form.h"

#include "edit_box.h"
#include "geometry.h"
#include "message_box.h"
#include "picture_box.h"
#include "program_services.h"
#include "timer.h"

#include <string_view>

namespace buzzer {

namespace lifecycle {
namespace {

// The address as people save the file: Windows Notepad puts a UTF-8
// byte-order mark in front, most editors a line break after. Neither is part
// of the address, nor is white space at the end; everything else is kept.
text::Text addressFromFile(const text::Bytes& bytes)
{
    const text::Text whole = text::fromBytes(bytes);
    std::string_view address = whole;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (address.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        address.remove_prefix(kByteOrderMark.size());
    while (!address.empty() && std::string_view(" \t\r\n\v\f").find(address.back()) != std::string_view::npos)
        address.remove_suffix(1);
    return text::Text(address);
}

}  // namespace

void opening(MainForm& main, BackdropForm& backdrop, const BuzzerSettings& settings)
{
    ui::loadWindow(backdrop);
    const text::Bytes bytes = ui::readWholeFile(text::join({settings.folder, "/ip.txt"}));
    // The connect button trims spaces; nothing else is checked.
    main.addressBox->setText(addressFromFile(bytes));
}

void fillScreen(BackdropForm& backdrop, const BuzzerSettings& settings)
{
    backdrop.picture->setPicture(ui::readWholeFile(text::join({settings.folder, "/back.jpg"})));
    const int width = ui::screenWidth();
    const int height = ui::screenHeight();
    backdrop.resizeOuter(width, height);
    backdrop.moveOuter(0, 0);
    ui::place(backdrop.picture, 0, 0, width, height);
}

void handFocus(MainForm& main)
{
    ui::setFocus(&main);
}

void keepOnTop(MainForm& main)
{
    // Written on every tick: another always-on-top window may have come above.
    main.setAlwaysOnTop(true);
}

bool confirmExit(MainForm& main)
{
    // The box must not hide behind the main window, nor the timer push it back.
    main.keepOnTopTimer->setPeriod(0);
    main.setAlwaysOnTop(false);
    const int answer = ui::messageBox("确定要退出吗？", ui::kYesNo, "Kesta简洁抢答器 提醒您:");
    if (answer == ui::kYes) {
        ui::endProgram(0);
        return false;
    }
    main.keepOnTopTimer->setPeriod(MainForm::kKeepOnTopPeriod);
    return false;
}

}  // namespace lifecycle

}  // namespace buzzer
