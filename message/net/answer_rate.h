// How often the console may answer a query: a token bucket per sender
// address and one for all senders together, so neither one buzzer asking in a
// loop nor a flood from forged addresses makes the console send much.
//
// Owned by the console's DiscoveryResponder, which asks allow() once per
// query. The table of senders holds at most kMaxSenders entries; a full
// table forgets the sender heard from longest ago, whose bucket is then as
// good as full again (the overall bucket still holds).
//
// Internal to message/net/: used by its own files and tests only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class AnswerRate
{
public:
    static constexpr std::size_t kMaxSenders = 256;

    // `perSecond` tokens a second, `burst` at most, per sender;
    // `perSecondInAll` for every sender together (its burst is the same).
    AnswerRate(int perSecond, int burst, int perSecondInAll);

    // True when an answer to `sender` may go out at `nowNs` (a monotonic
    // clock), and takes its token.
    bool allow(std::uint32_t sender, std::int64_t nowNs);

    std::size_t senderCount() const { return senders_.size(); }

private:
    struct Bucket {
        double tokens = 0;
        std::int64_t at = 0;   // when tokens was last brought up to date
    };
    struct Sender {
        std::uint32_t address;
        Bucket bucket;
    };
    static void refill(Bucket& b, std::int64_t nowNs, double perSecond, double burst);

    double perSecond_;
    double burst_;
    double perSecondInAll_;
    Bucket all_;
    std::vector<Sender> senders_;
};
