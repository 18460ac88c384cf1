// What the room's big screen (the page at /host) shows, as one JSON message:
// how to join, the round, open or locked, the countdown, who was first in
// this question and by how much, false starts apart, the notice and the wins.
// Every big screen is sent the whole state each time it changes, so a page
// that joins late or comes back after a restart needs nothing else.
//
// A plain value: no window, no socket. BigScreen (big_screen.h) feeds it from
// the console's handlers and sends what json() gives. Texts here are UTF-8;
// peers are the endpoint's peer addresses. A buzz keeps the name it was taken
// under; one taken before any name was reported is named when json() is
// built, so a name reported after a buzz still shows.
//
// Bounded however the room behaves, so every screen can keep up: names are
// cut to kNameChars, the notice to kNoticeChars, a question lists each
// contestant's first buzz and first false start only, at most kMaxBuzzes of
// each (the winner always first), and the wins at most kMaxWinsRows rows.
// The whole state stays under kMaxStateBytes.
//
// Public through big_screen.h (BigScreen::model()); otherwise internal to console/web/.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace console {

class ScreenModel
{
public:
    using Time = std::chrono::system_clock::time_point;

    static constexpr std::size_t kNameChars = 24;
    static constexpr std::size_t kNoticeChars = 4000;
    static constexpr std::size_t kMaxBuzzes = 100;
    static constexpr std::size_t kMaxWinsRows = 100;
    static constexpr std::size_t kMaxStateBytes = std::size_t(256) << 10;
    // A short text (a name, the round, the countdown) as shown: at most
    // kNameChars characters, "…" standing for the rest.
    static std::string shownName(std::string_view utf8) { return cut(utf8, kNameChars); }
    // The first `chars` characters of UTF-8 text, with "…" when more followed.
    static std::string cut(std::string_view utf8, std::size_t chars);

    struct JoinAddress {
        std::string url;        // http://a.b.c.d:port
        std::string qrImage;    // a data: address of its QR code
        bool operator==(const JoinAddress&) const = default;
    };
    struct Wins {
        std::string name;       // UTF-8; may be empty
        std::string wins;       // the roster's text as it stands ("", "2", "-1")
        bool operator==(const Wins&) const = default;
    };
    // The name a peer reported, UTF-8; empty when it reported none.
    using NameOf = std::function<std::string(std::string_view peer)>;

    void setJoin(std::vector<JoinAddress> join) { join_ = std::move(join); }
    void setContestants(int count) { contestants_ = count; }
    void setRound(std::string round) { round_ = std::move(round); }
    void setCountdown(std::string seconds, bool running);
    void setNotice(std::string_view text) { notice_ = cut(text, kNoticeChars); }
    // The roster's rows in its order; shown sorted by wins, most first, rows
    // with equal wins in roster order; past kMaxWinsRows the fewest wins are
    // left out.
    void setWins(std::vector<Wins> rows);

    // Next round: a new question, open, with nobody in it yet.
    void questionStarted();
    // The buzzers were opened without a new question (the host reopened them).
    void opened() { open_ = true; }
    void locked() { open_ = false; }
    // A Buzz the console took, in the order taken, with the sender's name
    // then (empty: none reported yet). The first of a question decides it
    // (the console locks every buzzer then).
    void buzzTaken(std::string_view peer, Time arrived, std::string name = {});
    // The same, pressed at `pressed` as the console estimates it (margins
    // are between presses); `clamped`: the contestant's own stamp claimed a
    // press well before what its link allows, which the screen marks.
    void buzzTaken(std::string_view peer, Time arrived, Time pressed, bool clamped, std::string name = {});
    // Whether a Buzz from `peer` would be listed now (its first in the
    // question, within kMaxBuzzes), so its name need not be looked up.
    bool listsBuzzOf(std::string_view peer) const;
    // A Buzz the console did not take: it came `afterOpening` after the
    // buzzers were opened, sooner than anyone can react.
    void falseStart(std::string_view peer, std::chrono::nanoseconds afterOpening);

    bool isOpen() const { return open_; }
    bool hasWinner() const { return !taken_.empty(); }
    // Counts decided questions, so a page sounds its tone once per decision.
    int decisions() const { return decisions_; }

    std::string json(const NameOf& nameOf) const;

    // How far behind the first a later buzz came: "+0.013 s", under a
    // millisecond "+850 µs".
    static std::string marginText(std::chrono::nanoseconds behind);
    // How soon after the opening a false start came: "0.04 s", under 10 ms
    // "0.004 s", under a millisecond "600 µs".
    static std::string falseStartText(std::chrono::nanoseconds afterOpening);

private:
    struct Taken {
        std::string peer;
        Time arrived;
        Time pressed;
        bool clamped = false;
        std::string name;
    };
    struct FalseStart {
        std::string peer;
        std::chrono::nanoseconds afterOpening;
    };

    std::vector<JoinAddress> join_;
    int contestants_ = 0;
    std::string round_ = "1";
    bool roundOpened_ = false;   // 下一轮 pressed at least once
    bool open_ = true;           // a buzzer is open as soon as it connects
    std::string countdown_ = "30";
    bool counting_ = false;
    std::string notice_;
    std::vector<Wins> wins_;
    std::vector<Taken> taken_;
    std::vector<FalseStart> falseStarts_;
    // Who has a buzz or a false start listed in this question.
    std::unordered_set<std::string> buzzed_, falseStarted_;
    int decisions_ = 0;
};

}  // namespace console
