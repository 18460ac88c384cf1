#include "big_screen.h"

#include "console_form.h"
#include "gbk.h"
#include "join_code.h"
#include "numbers.h"

#include <QTimer>

namespace console {
namespace {

std::string utf8(std::string_view gbkText)
{
    return gbk::toUtf8(gbkText);
}

// The start of a GBK text long enough for the screen to cut it to `chars`
// characters and know more followed, in UTF-8: a name of 65 KB costs no more
// than one of 25 characters.
std::string utf8Start(std::string_view gbkText, std::size_t chars)
{
    return utf8(text::leadingCharacters(gbkText, 2 * (chars + 1)));
}

}  // namespace

BigScreen::BigScreen(ConsoleForm& form) : form_(form)
{
    gather_ = new QTimer(&form_);
    gather_->setSingleShot(true);
    gather_->setInterval(kGatherMs);
    QObject::connect(gather_, &QTimer::timeout, gather_, [this] { send(); });
}

BigScreen::~BigScreen() = default;

void BigScreen::setWebPort(int port)
{
    webPort_ = port;
    joinShown_.clear();
    changed();
}

std::vector<std::string> BigScreen::joinAddresses(const std::vector<ui::NetworkInterface>& interfaces, int port)
{
    std::vector<std::string> physical, others;
    if (port <= 0)
        return {};
    for (const ui::NetworkInterface& i : interfaces)
        for (const std::string& a : i.addresses)
            (i.physical ? physical : others).push_back("http://" + a + ":" + std::to_string(port));
    return physical.empty() ? others : physical;
}

void BigScreen::readWindow()
{
    model_.setContestants(contestants_);
    model_.setRound(utf8Start(form_.roundNumber->caption(), ScreenModel::kNameChars));
    model_.setCountdown(utf8Start(form_.countdown->text(), ScreenModel::kNameChars),
                        form_.countdownClock->period() > 0);
    std::vector<ScreenModel::Wins> rows;
    const ui::ReportList& roster = *form_.roster;
    const int count = roster.rowCount();
    rows.reserve(count);
    for (int row = 0; row < count; ++row) {
        // A contestant who left with nothing to show is no longer in the room.
        const std::string_view wins = roster.cellBytes(row, 2);
        if (wins.empty() && roster.cellBytes(row, 3).empty()
            && form_.server->socketOf(roster.cellBytes(row, 0)) == sock::kInvalidSocket)
            continue;
        rows.push_back({utf8Start(roster.cellBytes(row, 1), ScreenModel::kNameChars),
                        utf8Start(wins, ScreenModel::kNameChars)});
    }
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
    return model_.json([&roster](std::string_view peer) {
        return utf8Start(roster.cellBytes(roster.findRow(peer), 1), ScreenModel::kNameChars);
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
    if (!screens_.count || !screens_.send || screens_.count() == 0) {
        lastSent_.clear();
        return;
    }
    std::string json = stateJson();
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

void BigScreen::buzzTaken(std::string_view peer, Time arrived, const Press& press)
{
    // The name it was taken under: a winner who renames itself afterwards
    // is not credited under the new name. Its start only, cheap on the way
    // to the lock.
    std::string name;
    if (model_.listsBuzzOf(peer)) {
        const ui::ReportList& roster = *form_.roster;
        name = utf8Start(roster.cellBytes(roster.findRow(peer), 1), ScreenModel::kNameChars);
    }
    model_.buzzTaken(peer, arrived, press.at, press.clamped, std::move(name));
    changed();
}

void BigScreen::falseStart(std::string_view peer, std::chrono::nanoseconds afterOpening)
{
    model_.falseStart(peer, afterOpening);
    changed();
}

void BigScreen::noticeSent()
{
    model_.setNotice(utf8Start(form_.notice->text(), ScreenModel::kNoticeChars));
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

}  // namespace console
