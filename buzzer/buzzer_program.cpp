#include "buzzer_program.h"

#include "commands.h"
#include "connection.h"
#include "lifecycle.h"

#include "button.h"
#include "client_endpoint.h"
#include "timer.h"

#include <utility>

namespace buzzer {

BuzzerProgram::BuzzerProgram(BuzzerSettings settings)
    : settings_(std::move(settings))
    , search_(main_, settings_)
{
    main_.onCreated([this] {
        lifecycle::opening(main_, backdrop_, settings_);
        search_.afterOpening();
    });
    main_.onCloseQuery([this] { return lifecycle::confirmExit(main_); });
    main_.keepOnTopTimer->onTick([this] { lifecycle::keepOnTop(main_); });
    main_.connectButton->onClick([this] {
        switch (connection::connectAndRegister(main_, settings_.port)) {
        case connection::Attempt::Failed:
            search_.afterFailedConnect();
            break;
        case connection::Attempt::Connected:
            search_.stop();   // the box must not change under a connection
            break;
        case connection::Attempt::NameRefused:
            break;
        }
    });
    QObject::connect(main_.client, &ClientEndpoint::ConnectionBroken, &main_,
                     [this] { connection::connectionLost(main_); });
    QObject::connect(main_.client, &ClientEndpoint::DataArrived, &main_,
                     [this] { commands::dispatch(main_, main_.client->GetData()); });
    // At the press, not the click: the release would add however long the
    // finger rests on the button, and a mouse would lose to a key.
    main_.buzzButton->onPress([this] { commands::buzz(main_); });

    backdrop_.onCreated([this] { lifecycle::fillScreen(backdrop_, settings_); });
    backdrop_.onFocusIn([this] { lifecycle::handFocus(main_); });
}

void BuzzerProgram::start()
{
    ui::loadWindow(main_);
}

}  // namespace buzzer
