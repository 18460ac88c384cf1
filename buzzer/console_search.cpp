#include "console_search.h"

#include "main_form.h"

#include "busy_hold.h"
#include "edit_box.h"
#include "label.h"
#include "numbers.h"
#include "network_interfaces.h"
#include "timer.h"
#include "socket_sys.h"

#include <QObject>

namespace buzzer {

namespace {

constexpr std::string_view kLoopback = "127.0.0.1";

// The answer to the question asked at 127.0.0.1 comes from there; one that
// came over a network comes from that network's address.
bool isLoopback(const std::string& dotted)
{
    return text::equals(dotted, kLoopback);
}

}  // namespace

ConsoleSearch::ConsoleSearch(MainForm& main, const BuzzerSettings& settings)
    : main_(main), settings_(settings)
{
    QObject::connect(&finder_, &ConsoleFinder::consoleFound, &main_, [this] { consoleFound(); });
    QObject::connect(&finder_, &ConsoleFinder::finished, &main_, [this] { finished(); });
    // A child of the finder, not of the form: the form holds its controls only.
    deadline_ = new ui::Timer("查找时限", 0, &finder_);
    deadline_->onTick([this] {
        deadline_->setPeriod(0);
        finder_.finish();
    });
}

void ConsoleSearch::stop()
{
    deadline_->setPeriod(0);
    finder_.stop();
}

void ConsoleSearch::afterOpening()
{
    const text::Text address = text::trimSpaces(main_.addressBox->text());
    boxAtStart_ = main_.addressBox->text();
    if (address.empty())
        askNetwork();
    else if (text::equals(address, kLoopback))
        askHere();
}

void ConsoleSearch::afterFailedConnect()
{
    boxAtStart_ = main_.addressBox->text();
    askNetwork();
}

void ConsoleSearch::askHere()
{
    std::uint32_t loopback = 0;
    sock::parseIPv4(kLoopback, loopback);
    deadline_->setPeriod(0);
    askingHere_ = true;
    if (finder_.start({{loopback, settings_.discoveryPort}}, settings_.port))
        deadline_->setPeriod(kHereWaitMs);
    else
        askNetwork();
}

void ConsoleSearch::askNetwork()
{
    askingHere_ = false;
    filled_ = false;
    std::vector<ConsoleFinder::Target> targets;
    for (const ui::NetworkInterface& i : ui::networkInterfaces()) {
        for (const std::string& b : i.broadcasts) {
            std::uint32_t address = 0;
            if (sock::parseIPv4(b, address))
                targets.push_back({address, settings_.discoveryPort});
        }
    }
    deadline_->setPeriod(0);
    if (finder_.start(targets, settings_.port))
        deadline_->setPeriod(ConsoleFinder::kWaitMs);
}

void ConsoleSearch::consoleFound()
{
    if (!askingHere_) {
        offer();
        return;
    }
    // The console on this machine answered: the box stays as it is, and the
    // network is not asked.
    if (isLoopback(finder_.found().back().address))
        stop();
}

void ConsoleSearch::finished()
{
    if (askingHere_) {
        askNetwork();
        return;
    }
    // Opened once every answer is in and the window has long been placed:
    // a list opened at the first moments would hang where the window was
    // before the window manager moved it.
    if (finder_.found().size() > 1 && !ui::BusyHold::active() && main_.isVisible()
        && main_.addressBox->text() == boxAtStart_)
        main_.addressBox->showChoices();
}

void ConsoleSearch::offer()
{
    std::vector<ui::EditBox::Choice> choices;
    for (const ConsoleFinder::Found& f : finder_.found()) {
        const text::Text label = f.name.empty() ? f.address : text::join({f.name, "  ", f.address});
        choices.push_back({label, f.address});
    }
    if (choices.empty())
        return;
    main_.addressBox->setChoices(choices);
    // What the contestant typed meanwhile is theirs; the list still offers the
    // rest. Nor does the box change under a connection attempt, whose title
    // will show the box's text.
    const bool untouched = !ui::BusyHold::active()
                           && main_.addressBox->text() == (filled_ ? choices.front().value : boxAtStart_);
    if (choices.size() == 1) {
        if (untouched) {
            main_.addressBox->setText(choices.front().value);
            filled_ = true;
        }
        return;
    }
    // Two rooms on one network: whichever answered first is not necessarily
    // this contestant's.
    main_.noticeLabel->setCaption(
        text::join({"找到", text::integerToText(int(choices.size())), "个主机,请选择"}));
    if (untouched && filled_) {
        main_.addressBox->setText(boxAtStart_);
        filled_ = false;
    }
}

}  // namespace buzzer
