// The console's main window as the host sees it: the controls its table
// (console_layout) describes, with the settings a table row does not hold,
// the countdown timer 时钟1 and the server endpoint 服务器1. No behaviour
// lives here; console_app binds the handlers.
//
// Public: console/, console/web/, console/journal/, the tests, bench/.
#pragma once

#include "button.h"
#include "discovery_responder.h"
#include "edit_box.h"
#include "footer.h"
#include "group_box.h"
#include "label.h"
#include "report_list.h"
#include "room_state.h"
#include "server_endpoint.h"
#include "timer.h"
#include "window.h"

namespace console {

class ConsoleForm : public ui::Window
{
    Q_OBJECT

public:
    static constexpr int kOuterWidth = 835;
    static constexpr int kOuterHeight = 603;

    // `port`: where 服务器1 listens (6767 in the program; 0 lets the system
    // choose, for tests). Listening starts here. `discoveryPort`: the UDP
    // port buzzers ask at, likewise.
    ConsoleForm(int port, int discoveryPort);

    // Round number and the controls around it.
    ui::Label* roundCaption;      // 标签1
    ui::Label* roundNumber;       // 标签2
    ui::Button* nextRound;        // 按钮1
    ui::Button* previousRound;    // 按钮2
    ui::Label* scoringHint;       // 标签4

    ui::EditBox* log;             // 编辑框1
    ui::ReportList* roster;       // 超级列表框1

    ui::Label* countCaption;      // 标签5
    ui::EditBox* buzzCount;       // 人数标签
    ui::Label* selectedRow;       // 标签3
    ui::EditBox* note;            // 编辑框2
    ui::Button* writeNote;        // 按钮3

    ui::GroupBox* panel;          // 分组框1
    ui::Button* lockAll;          // 按钮4
    ui::Button* openAll;          // 按钮5
    ui::Button* startCountdown;   // 按钮9
    ui::Button* stopCountdown;    // 按钮10
    ui::EditBox* countdown;       // 计时
    ui::Button* boardNotice;      // 按钮6
    ui::Button* popupNotice;      // 按钮7
    ui::Button* statistics;       // 按钮8
    ui::EditBox* notice;          // 编辑框3

    ui::Label* footer;            // 标签6
    ui::Timer* footerClock;       // re-reads the addresses 标签6 shows
    FooterSource footerSource;    // what 标签6 was last laid out from
    text::Text footerWarning;     // shown in 标签6 while not empty

    ui::Timer* countdownClock;    // 时钟1
    ServerEndpoint* server;       // 服务器1
    // What the room was last told, for pages that join (BroadcastToRoster keeps it).
    RoomState room;
    // Answers buzzers looking for a console; null while 服务器1 cannot listen.
    DiscoveryResponder* responder = nullptr;
};

}  // namespace console
