#include "console_search.h"

#include "main_form.h"

#include "busy_hold.h"
#include "edit_box.h"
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
    if (address.empty())
        start(false);
    else if (text::equals(address, kLoopback))
        start(true);
}

void ConsoleSearch::afterFailedConnect()
{
    start(false);
}

void ConsoleSearch::start(bool loopbackFirst)
{
    loopbackFirst_ = loopbackFirst;
    filled_ = false;
    boxAtStart_ = main_.addressBox->text();
    std::vector<ConsoleFinder::Target> targets;
    for (const ui::NetworkInterface& i : ui::networkInterfaces()) {
        for (const std::string& b : i.broadcasts) {
            std::uint32_t address = 0;
            if (sock::parseIPv4(b, address))
                targets.push_back({address, settings_.discoveryPort});
        }
    }
    if (loopbackFirst) {
        std::uint32_t loopback = 0;
        sock::parseIPv4(kLoopback, loopback);
        targets.push_back({loopback, settings_.discoveryPort});
    }
    deadline_->setPeriod(0);
    if (finder_.start(targets, settings_.port))
        deadline_->setPeriod(ConsoleFinder::kWaitMs);
}

void ConsoleSearch::consoleFound()
{
    if (!loopbackFirst_) {
        offer();
        return;
    }
    // A console on this machine answers at once; the box stays as it is.
    if (isLoopback(finder_.found().back().address))
        stop();
}

void ConsoleSearch::finished()
{
    if (loopbackFirst_)
        offer();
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
    if (!filled_ && !ui::BusyHold::active() && main_.addressBox->text() == boxAtStart_) {
        main_.addressBox->setText(choices.front().value);
        filled_ = true;
    }
    if (choices.size() > 1 && main_.addressBox->editor()->hasFocus())
        main_.addressBox->showChoices();
}

}  // namespace buzzer
