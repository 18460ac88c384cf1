/*
 * Builds the big screen's whole state as one hand-written JSON object. Setters and question events
 * store texts already cut and lists already bounded, and json() writes every field in a fixed
 * order. Buzzes stored with an empty name are named at build time through the caller's lookup. The
 * buzz and false-start lists and their per-peer sets are reset together, so they always agree.
 */
#include "screen_model.h"

#include "numbers.h"

#include <algorithm>
#include <cstdio>

namespace console {
namespace {

using std::chrono::nanoseconds;

// Literals compile to GBK; the screen's texts are UTF-8, so its one non-ASCII
// symbol is spelled in bytes.
constexpr std::string_view kMicroSeconds = " \xC2\xB5s";

// The text as a JSON string; the text is UTF-8, passed through as it is.
void appendString(std::string& out, std::string_view s)
{
    out += '"';
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendField(std::string& out, std::string_view name)
{
    // Needs a non-empty `out`. No comma after '{', so the first key of each object goes bare.
    if (out.back() != '{')
        out += ',';
    appendString(out, name);
    out += ':';
}

std::string seconds(nanoseconds d, int decimals)
{
    char buffer[32];
    // printf rounds to the nearest value: 20.6 ms with 3 decimals gives "0.021 s".
    std::snprintf(buffer, sizeof buffer, "%.*f s", decimals, std::chrono::duration<double>(d).count());
    return buffer;
}

std::string microseconds(nanoseconds d)
{
    // duration_cast truncates, so 999,999 ns gives "999 µs" and 5,400 ns gives "5 µs".
    std::string text = std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    text += kMicroSeconds;
    return text;
}

}  // namespace

std::string ScreenModel::cut(std::string_view utf8, std::size_t chars)
{
    std::size_t seen = 0;
    // `seen` counts only lead bytes, because && skips the increment otherwise. The cut falls at
    // the start of character number chars+1. With 25 'a' and chars 24, it cuts at i=24 and returns
    // 24 'a' plus "…". Text of exactly `chars` characters never reaches this and is returned
    // whole.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // A character starts at every byte that is not a continuation byte.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && seen++ == chars)
            return std::string(utf8.substr(0, i)) + "\xE2\x80\xA6";
    }
    return std::string(utf8);
}

void ScreenModel::setCountdown(std::string seconds, bool running)
{
    // The countdown is bounded like a name.
    countdown_ = shownName(seconds);
    counting_ = running;
}

void ScreenModel::setWins(std::vector<Wins> rows)
{
    // Read as the console reads a wins cell: text that is no number is 0.
    auto winsOf = [](const Wins& w) { return text::textToInteger(w.wins); };
    // The sort comes before the cut, so the rows dropped are those with the fewest wins.
    // stable_sort keeps roster order among equal counts.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Wins& a, const Wins& b) { return winsOf(a) > winsOf(b); });
    if (rows.size() > kMaxWinsRows)
        rows.resize(kMaxWinsRows);
    // Only the rows kept get shortened.
    for (Wins& w : rows) {
        w.name = shownName(w.name);
        w.wins = shownName(w.wins);
    }
    wins_ = std::move(rows);
}

void ScreenModel::questionStarted()
{
    // Stays true for the rest of the model's life; nothing here resets it.
    roundOpened_ = true;
    open_ = true;
    // The lists and the sets that deduplicate them are cleared together.
    taken_.clear();
    falseStarts_.clear();
    buzzed_.clear();
    falseStarted_.clear();
}

void ScreenModel::buzzTaken(std::string_view peer, Time arrived, std::string name)
{
    // Arrival doubles as the press time, never clamped.
    buzzTaken(peer, arrived, arrived, false, std::move(name));
}

void ScreenModel::buzzTaken(std::string_view peer, Time arrived, Time pressed, bool clamped, std::string name)
{
    // Counts the decision and locks on the question's first taken buzz. Buzzes taken after
    // opened() in the same question add to the list, not to decisions_.
    if (taken_.empty()) {
        ++decisions_;
        open_ = false;
    }
    if (!listsBuzzOf(peer))
        return;
    // `buzzed_` grows only for listed buzzes, so it too stays within kMaxBuzzes.
    buzzed_.emplace(peer);
    taken_.push_back({std::string(peer), arrived, pressed, clamped, shownName(name)});
}

bool ScreenModel::listsBuzzOf(std::string_view peer) const
{
    return taken_.size() < kMaxBuzzes && buzzed_.count(std::string(peer)) == 0;
}

void ScreenModel::falseStart(std::string_view peer, nanoseconds afterOpening)
{
    // The size check comes first, so a peer refused for the limit is not recorded as having
    // false-started. emplace(...).second is false for a peer already listed.
    if (falseStarts_.size() >= kMaxBuzzes || !falseStarted_.emplace(peer).second)
        return;
    falseStarts_.push_back({std::string(peer), afterOpening});
}

std::string ScreenModel::marginText(nanoseconds behind)
{
    std::string text = "+";
    // Under 1 ms it shows whole microseconds, otherwise seconds with three decimals: 13 ms gives
    // "+0.013 s".
    text += behind < std::chrono::milliseconds(1) ? microseconds(behind) : seconds(behind, 3);
    return text;
}

std::string ScreenModel::falseStartText(nanoseconds afterOpening)
{
    if (afterOpening < std::chrono::milliseconds(1))
        return microseconds(afterOpening);
    // 99 ms gives "0.10 s" and 4.2 ms gives "0.004 s".
    return seconds(afterOpening, afterOpening < std::chrono::milliseconds(10) ? 3 : 2);
}

std::string ScreenModel::json(const NameOf& nameOf) const
{
    std::string out = "{";
    appendField(out, "type");
    appendString(out, "state");

    appendField(out, "join");
    out += '[';
    for (const JoinAddress& j : join_) {
        // A '[' just before means this is the first element, so no comma.
        out += out.back() == '[' ? "{" : ",{";
        appendField(out, "url");
        appendString(out, j.url);
        appendField(out, "qr");
        appendString(out, j.qrImage);
        out += '}';
    }
    out += ']';

    appendField(out, "contestants");
    out += std::to_string(contestants_);
    appendField(out, "round");
    // The round is cut when the state is built, while the notice is cut in setNotice.
    appendString(out, shownName(round_));
    appendField(out, "roundOpened");
    out += roundOpened_ ? "true" : "false";
    appendField(out, "open");
    out += open_ ? "true" : "false";
    appendField(out, "countdown");
    appendString(out, countdown_);
    appendField(out, "counting");
    out += counting_ ? "true" : "false";
    appendField(out, "notice");
    appendString(out, notice_);
    appendField(out, "decisions");
    out += std::to_string(decisions_);

    auto appendClamped = [&] {
        appendField(out, "clamped");
        out += "true";
    };
    auto appendWho = [&](std::string_view peer, const std::string& name = {}) {
        appendField(out, "name");
        // An empty stored name falls back to the peer's current reported name, cut like any name.
        appendString(out, name.empty() ? shownName(nameOf(peer)) : name);
        appendField(out, "peer");
        appendString(out, peer);
    };
    appendField(out, "winner");
    if (taken_.empty()) {
        out += "null";
    } else {
        out += '{';
        appendWho(taken_.front().peer, taken_.front().name);
        if (taken_.front().clamped)
            appendClamped();
        out += '}';
    }
    appendField(out, "later");
    out += '[';
    // Index 0 is the winner, written above.
    for (std::size_t i = 1; i < taken_.size(); ++i) {
        out += i == 1 ? "{" : ",{";
        appendWho(taken_[i].peer, taken_[i].name);
        appendField(out, "margin");
        // Taken in press order, so never negative but for a Buzz read
        // after its wait had passed; that one shows as level.
        appendString(out, marginText(std::max(taken_[i].pressed - taken_.front().pressed, Time::duration::zero())));
        if (taken_[i].clamped)
            appendClamped();
        out += '}';
    }
    out += ']';
    appendField(out, "falseStarts");
    out += '[';
    // False starts are named only through the lookup, as they store no name.
    for (std::size_t i = 0; i < falseStarts_.size(); ++i) {
        out += i == 0 ? "{" : ",{";
        appendWho(falseStarts_[i].peer);
        appendField(out, "after");
        appendString(out, falseStartText(falseStarts_[i].afterOpening));
        out += '}';
    }
    out += ']';

    appendField(out, "wins");
    out += '[';
    for (std::size_t i = 0; i < wins_.size(); ++i) {
        out += i == 0 ? "{" : ",{";
        appendField(out, "name");
        appendString(out, wins_[i].name);
        appendField(out, "wins");
        appendString(out, wins_[i].wins);
        out += '}';
    }
    // Closes the wins array and the top-level object.
    out += "]}";
    return out;
}

}  // namespace console
