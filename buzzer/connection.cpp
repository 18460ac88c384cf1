#include "connection.h"

#include "main_form.h"

#include "busy_hold.h"
#include "button.h"
#include "client_endpoint.h"
#include "edit_box.h"
#include "message_box.h"
#include "program_services.h"
#include "wire.h"

namespace buzzer {

namespace connection {

namespace {

bool isRefusedName(const text::Text& name)
{
    return text::equals(name, "") || text::equals(name, "Tovin01");
}

}  // namespace

Attempt connectAndRegister(MainForm& main, int port)
{
    if (isRefusedName(main.nameBox->text())) {
        main.setAlwaysOnTop(false);
        ui::messageBox("请输入你自己的名字和序号", ui::kOkOnly + ui::kIconInformation, "提示:");
        main.setAlwaysOnTop(true);
        return Attempt::NameRefused;
    }
    ui::processPendingEvents();
    const text::Text host = text::trimSpaces(main.addressBox->text());
    bool connected = false;
    {
        // The attempt takes up to a few seconds: the window shows it is busy
        // and keeps painting, and what the contestant clicks or types
        // meanwhile is dropped, so no second attempt queues behind this one.
        ui::BusyHold busy;
        connected = main.client->Connect(host, port);
    }
    if (!connected) {
        main.setTitle("连接服务器失败!");
        return Attempt::Failed;
    }
    ui::processPendingEvents();
    // Appended to whatever the title holds now, so it grows with each success.
    main.setTitle(text::join({main.title(), "  ", main.addressBox->text()}));
    main.client->SendData(wire::compose(wire::kNameReport, main.nameBox->text()));
    main.buzzButton->setDisabledState(false);
    main.connectButton->setDisabledState(true);
    return Attempt::Connected;
}

void connectionLost(MainForm& main)
{
    main.setTitle("连接断开,点击重连!");
    // A press now would grey the button as if a buzz went out, while it
    // reaches nobody; a reconnect unlocks it again.
    main.buzzButton->setDisabledState(true);
    main.connectButton->setDisabledState(false);
}

}  // namespace connection

}  // namespace buzzer
