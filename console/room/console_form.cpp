/*
 * Builds the host's main window from kConsoleLayout, then looks up each control by its form name
 * into the public pointer fields the rest of the console uses. It then applies what a table row
 * does not hold: colours, the log's line cap, the roster's columns, borders and the countdown's
 * font. It also creates the two timers and the server endpoint, which starts listening here, and
 * makes a discovery responder only when listening succeeded. No handlers are bound here.
 */
#include "console_form.h"

#include "console_icon.h"
#include "console_layout.h"
#include "footer.h"
#include "form_builder.h"
#include "form_name.h"
#include "network_interfaces.h"
#include "log_line.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace console {
namespace {

const QColor kRed(255, 0, 0);

}  // namespace

ConsoleForm::ConsoleForm(int port, int discoveryPort)
    : ui::Window("主窗口", ui::Window::Frame::Fixed, kOuterWidth, kOuterHeight)
{
    setTitle("Kesta简洁抢答器 beta1.0 主持人控制台");
    setWindowIcon(QIcon(QPixmap::fromImage(consoleIcon(64))));

    // Must come before every findControl below, because those calls only find controls that this
    // call has created.
    ui::buildControls(*this, kConsoleLayout);
    roundCaption = ui::findControl<ui::Label>(*this, "标签1");
    roundNumber = ui::findControl<ui::Label>(*this, "标签2");
    nextRound = ui::findControl<ui::Button>(*this, "按钮1");
    previousRound = ui::findControl<ui::Button>(*this, "按钮2");
    scoringHint = ui::findControl<ui::Label>(*this, "标签4");
    log = ui::findControl<ui::EditBox>(*this, "编辑框1");
    roster = ui::findControl<ui::ReportList>(*this, "超级列表框1");
    countCaption = ui::findControl<ui::Label>(*this, "标签5");
    buzzCount = ui::findControl<ui::EditBox>(*this, "人数标签");
    selectedRow = ui::findControl<ui::Label>(*this, "标签3");
    note = ui::findControl<ui::EditBox>(*this, "编辑框2");
    writeNote = ui::findControl<ui::Button>(*this, "按钮3");
    panel = ui::findControl<ui::GroupBox>(*this, "分组框1");
    lockAll = ui::findControl<ui::Button>(*this, "按钮4");
    openAll = ui::findControl<ui::Button>(*this, "按钮5");
    startCountdown = ui::findControl<ui::Button>(*this, "按钮9");
    stopCountdown = ui::findControl<ui::Button>(*this, "按钮10");
    countdown = ui::findControl<ui::EditBox>(*this, "计时");
    boardNotice = ui::findControl<ui::Button>(*this, "按钮6");
    popupNotice = ui::findControl<ui::Button>(*this, "按钮7");
    statistics = ui::findControl<ui::Button>(*this, "按钮8");
    notice = ui::findControl<ui::EditBox>(*this, "编辑框3");
    footer = ui::findControl<ui::Label>(*this, "标签6");

    roundNumber->setTextColor(kRed);

    log->setVerticalScrollBar(true);
    log->setMaxLines(kMaxLogLines);

    // The column order fixes the indices roster.cpp relies on: address in 0, name in 1, wins in 2,
    // note in 3.
    roster->addColumn("选手IP", 150);
    roster->addColumn("选手名称", 100);
    roster->addColumn("获胜场次", 100);
    roster->addColumn("备注信息", 200);

    // Reads like a label: the count is the program's, never the host's.
    buzzCount->setReadOnly(true);
    buzzCount->setBorder(false);
    buzzCount->setTextColor(kRed);
    buzzCount->setWindowBackground(true);

    // The host may type a starting value; big digits readable across the room.
    countdown->setBorder(false);
    countdown->setWindowBackground(true);
    countdown->setFontPixelHeight(48);

    notice->setVerticalScrollBar(true);

    countdownClock = new ui::Timer("时钟1", 0, this);

    server = new ServerEndpoint(port, this);
    ui::setFormName(server, "服务器1");
    // The responder is given localPort() rather than port, so with port 0 it advertises the port
    // the system chose. When listening failed, responder stays null.
    if (server->isListening())
        responder = new DiscoveryResponder(discoveryPort, ui::hostName(), server->localPort(), this);

    // Where buzzers cannot find the console themselves, contestants type one
    // of these addresses; the console writes them once it knows its web port.
    footer->setTextColor(kRed);
    // footerSource starts with port -1, so the first refreshFooter after this always lays out the
    // footer.
    footerClock = new ui::Timer("地址刷新", kFooterRefreshMs, this);
}

}  // namespace console
