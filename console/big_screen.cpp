/*
 * Keeps a screen model of the quiz and sends it as JSON to the room's big screens. Each event
 * method updates the model and calls changed(). That call only starts a short single-shot timer,
 * and only while screens are connected. When the timer fires, send() reads the window's round,
 * countdown, wins and join addresses into the model. It sends the result only if it differs from
 * the last message sent. A newly joined screen gets the whole state from screenGreeting().
 */
#include "big_screen.h"

#include "console_form.h"
#include "gbk.h"
#include "join_code.h"
#include "numbers.h"
#include "web_pages.h"

#include <QTimer>

namespace console {
namespace {

// The window's text is GBK, and the model and the screens take UTF-8.
std::string utf8(std::string_view gbkText)
{
    return gbk::toUtf8(gbkText);
}

}  // namespace

BigScreen::BigScreen(ConsoleForm& form) : form_(form)
{
    // Parented to the form, so the timer goes when the window is deleted.
    gather_ = new QTimer(&form_);
    gather_->setSingleShot(true);
    gather_->setInterval(kGatherMs);
    // Using gather_ as the context object drops this connection together with the timer.
    QObject::connect(gather_, &QTimer::timeout, gather_, [this] { send(); });
}

BigScreen::~BigScreen() = default;

void BigScreen::setWebPort(int port)
{
    webPort_ = port;
    // Emptied so the next readWindow compares against nothing, and any address list rebuilds its
    // QR codes for the new port.
    joinShown_.clear();
    changed();
}

std::vector<std::string> BigScreen::joinAddresses(const std::vector<ui::NetworkInterface>& interfaces, int port)
{
    std::vector<std::string> physical, others;
    // Without a web port there is nothing to join.
    if (port <= 0)
        return {};
    for (const ui::NetworkInterface& i : interfaces)
        for (const std::string& a : i.addresses)
            (i.physical ? physical : others).push_back("http://" + a + ":" + std::to_string(port));
    // Physical interfaces win. For example, one physical and one virtual address with port 6768
    // yield only the physical one's URL; with no physical address, every other address is shown.
    return physical.empty() ? others : physical;
}

void BigScreen::readWindow()
{
    model_.setContestants(contestants_);
    model_.setRound(utf8(form_.roundNumber->caption()));
    // The countdown counts as running while its clock has a nonzero period.
    model_.setCountdown(utf8(form_.countdown->text()), form_.countdownClock->period() > 0);
    std::vector<ScreenModel::Wins> rows;
    const int count = form_.roster->rowCount();
    rows.reserve(count);
    for (int row = 0; row < count; ++row)
        rows.push_back({utf8(form_.roster->cellText(row, 1)), utf8(form_.roster->cellText(row, 2))});
    model_.setWins(std::move(rows));
    // The footer re-reads the interfaces every few seconds; a QR code is
    // drawn again only when an address changed.
    std::vector<std::string> join = joinAddresses(form_.footerSource.interfaces, webPort_);
    if (join != joinShown_) {
        std::vector<ScreenModel::JoinAddress> codes;
        for (const std::string& url : join)
            codes.push_back({url, qrImage(url)});
        model_.setJoin(std::move(codes));
        joinShown_ = std::move(join);
    }
}

std::string BigScreen::stateJson()
{
    readWindow();
    const ui::ReportList& roster = *form_.roster;
    // The model names peers through this lookup, which finds the roster row by peer address and
    // reads its name column.
    return model_.json([&roster](std::string_view peer) {
        return utf8(roster.cellText(roster.findRow(peer), 1));
    });
}

void BigScreen::changed()
{
    // Only the model is touched here: this may run on the way to locking the
    // buzzers. The window is read and the message built a moment later, and
    // only for a screen: one that joins later is greeted with the whole state.
    if (gather_ && !gather_->isActive() && screens_.count && screens_.count() > 0)
        gather_->start();
}

void BigScreen::send()
{
    // Cleared so that, once screens return, the first state is sent even if unchanged.
    if (!screens_.count || !screens_.send || screens_.count() == 0) {
        lastSent_.clear();
        return;
    }
    std::string json = stateJson();
    // Unchanged state is not sent again.
    if (json == lastSent_)
        return;
    screens_.send(json);
    lastSent_ = std::move(json);
}

void BigScreen::questionStarted()
{
    model_.questionStarted();
    changed();
}

void BigScreen::buzzersOpened()
{
    model_.opened();
    changed();
}

void BigScreen::buzzersLocked()
{
    model_.locked();
    changed();
}

void BigScreen::buzzTaken(std::string_view peer, Time arrived)
{
    model_.buzzTaken(peer, arrived);
    changed();
}

void BigScreen::falseStart(std::string_view peer, std::chrono::nanoseconds afterOpening)
{
    model_.falseStart(peer, afterOpening);
    changed();
}

void BigScreen::noticeSent()
{
    model_.setNotice(utf8(form_.notice->text()));
    changed();
}

void BigScreen::contestantJoined()
{
    ++contestants_;
    changed();
}

void BigScreen::contestantLeft()
{
    --contestants_;
    changed();
}

void BigScreen::windowChanged()
{
    changed();
}

std::optional<WebSite::Page> BigScreen::page(std::string_view path, std::string_view host)
{
    return webPage(path, host);
}

std::string BigScreen::screenGreeting()
{
    return stateJson();
}

}  // namespace console
