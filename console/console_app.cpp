#include "console_app.h"

#include "arbitration.h"
#include "big_screen.h"
#include "console_form.h"
#include "console_site.h"
#include "footer.h"
#include "guide.h"
#include "host_controls.h"
#include "inbound_dispatch.h"
#include "journal_keeper.h"
#include "message_box.h"
#include "numbers.h"
#include "restore_question.h"
#include "roster.h"
#include "timer.h"

namespace console {

Console::Console(int port, int discoveryPort, int webPort)
    : port_(port), discoveryPort_(discoveryPort == kSameAsPort ? port : discoveryPort)
{
    // Asked before the window and its endpoint exist, so no contestant joins
    // while the host decides.
    JournalKeeper::Night night = RestoreQuestion::chooseNight(JournalKeeper::folder());
    form_ = new ConsoleForm(port, discoveryPort_);
    // Closing the window ends the endpoint with it, so every buzzer sees its
    // connection broken.
    form_->setAttribute(Qt::WA_DeleteOnClose);
    bigScreen_ = std::make_unique<BigScreen>(*form_);
    arbitration_ = std::make_unique<Arbitration>(*form_, order_, watchers_);
    roster_ = std::make_unique<Roster>(*form_, watchers_);
    journal_ = std::make_unique<JournalKeeper>(*form_, *roster_, std::move(night));
    watchers_.add(*bigScreen_);
    watchers_.add(*journal_);
    site_ = std::make_unique<ConsoleSite>(*bigScreen_, *journal_);
    inbound_ = std::make_unique<InboundDispatch>(*form_, *arbitration_, *roster_, watchers_);
    controls_ = std::make_unique<HostControls>(*form_, *arbitration_, watchers_);
    reportListening();
    listenForBrowsers(webPort == kPortAfter ? (port > 0 ? port + 1 : 0) : webPort);
    bindHandlers();
}

Console::~Console()
{
    if (form_)
        journal_->close();
    delete form_.data();
}

ConsoleForm* Console::form() const
{
    return form_;
}

void Console::start()
{
    form_->centreOnScreen();
    ui::loadWindow(*form_);
}

template <class Act>
auto Console::hostClick(Act act)
{
    return [this, act] {
        act();
        journal_->commitNow();
    };
}

void Console::bindHandlers()
{
    ConsoleForm& f = *form_;
    Roster& r = *roster_;
    InboundDispatch& d = *inbound_;
    Arbitration& a = *arbitration_;
    HostControls& c = *controls_;

    f.onCreated([this] { openBigScreenOrGuide(); });
    f.onCloseQuery([this] { return closeQuery(); });

    QObject::connect(f.server, &ServerEndpoint::ClientConnected, f.server, [&r] { r.clientConnected(); });
    QObject::connect(f.server, &ServerEndpoint::ClientLeft, f.server, [&r] { r.clientLeft(); });
    QObject::connect(f.server, &ServerEndpoint::DataArrived, f.server, [&d] { d.dataArrived(); });

    f.buzzCount->onTextChanged([&a] { a.countChanged(); });

    f.nextRound->onClick(hostClick([&c] { c.nextRound(); }));
    f.previousRound->onClick(hostClick([&c] { c.previousRound(); }));
    f.writeNote->onClick(hostClick([&c] { c.writeNote(); }));
    f.lockAll->onClick([&c] { c.lockAll(); });
    f.openAll->onClick([&c] { c.openAll(); });
    f.boardNotice->onClick(hostClick([&c] { c.boardNotice(); }));
    f.popupNotice->onClick(hostClick([&c] { c.popupNotice(); }));
    f.statistics->onClick([&c] { c.statistics(); });
    f.startCountdown->onClick([&c] { c.startCountdown(); });
    f.stopCountdown->onClick([&c] { c.stopCountdown(); });
    f.roster->onLeftClick(hostClick([&c] { c.scoreClick(+1); }));
    f.roster->onRightClick(hostClick([&c] { c.scoreClick(-1); }));
    f.countdownClock->onTick([&c] { c.countdownTick(); });
    f.countdown->onTextChanged([&c] { c.countdownChanged(); });
    f.footerClock->onTick([this] {
        // The join addresses follow the footer's; the big screen hears of a
        // change only, not of every tick.
        if (refreshFooter(*form_, port_, webPort_))
            bigScreen_->windowChanged();
    });
}

// The window opens either way; without this line a host whose port is taken
// would wait for contestants that can never arrive.
void Console::reportListening()
{
    // Buzzers can still connect by address; the host must hand it out.
    const DiscoveryResponder* responder = form_->responder;
    if (responder && !responder->isListening())
        form_->log->append(text::join({"UDP端口", text::integerToText(discoveryPort_), "无法使用: ",
                                       responder->listenError(),
                                       ",选手端找不到本控制台,请把页脚的地址告诉选手\r\n"}));
    if (form_->server->isListening())
        return;
    form_->log->append(text::join({"端口", text::integerToText(port_), "无法监听: ",
                                   form_->server->listenError(),
                                   ",选手无法连接本控制台!\r\n"}));
}

// Phones and laptops join in a browser, and the room's big screen is a page:
// both beside the contestants' port, served by the same endpoint. Without it
// the quiz runs as before; the log says so once.
void Console::listenForBrowsers(int webPort)
{
    ServerEndpoint& server = *form_->server;
    // A console that cannot take contestants (its log says so) takes no
    // browsers either: the console that holds the port holds this one too.
    if (server.isListening() && server.listenWeb(webPort, *site_)) {
        webPort_ = server.webPort();
        bigScreen_->setScreens({[&server] { return server.screenCount(); },
                                [&server](const std::string& utf8) { server.sendToScreens(utf8); }});
    } else if (server.isListening()) {
        form_->log->append(text::join({"网页端口", text::integerToText(webPort), "无法监听: ",
                                       server.webListenError(), ",手机浏览器无法加入,也没有大屏幕\r\n"}));
    }
    // The footer's first text: the addresses, and where browsers join.
    refreshFooter(*form_, port_, webPort_);
    bigScreen_->setWebPort(webPort_);
}

void Console::openBigScreenOrGuide()
{
    if (webPort_ <= 0) {
        openGuide();
        return;
    }
    // Owned by the form; it ticks once.
    auto* wait = new ui::Timer("等待大屏幕", kOwnScreenWaitMs, form_);
    wait->onTick([this, wait] {
        wait->setPeriod(0);
        if (form_->server->screensOnThisMachine() == 0)
            openGuide(webPort_);
    });
}

bool Console::closeQuery()
{
    if (ui::messageBox("确定要关闭吗?如果有选手连接会掉线的~", ui::kYesNo, "提示") == ui::kNo)
        return false;
    // While the window still is: the last rows and the exports come from it.
    journal_->close();
    return true;
}

}  // namespace console
