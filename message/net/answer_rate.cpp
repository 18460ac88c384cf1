/*
 * Limits answers with token buckets. allow() finds or creates the sender's bucket, then refills it
 * and the shared bucket from the elapsed time. It spends one token from each only when both hold
 * at least one.
 */
#include "answer_rate.h"

#include <algorithm>

AnswerRate::AnswerRate(int perSecond, int burst, int perSecondInAll)
    : perSecond_(perSecond), burst_(burst), perSecondInAll_(perSecondInAll)
{
    // The shared bucket starts full at one second's worth. An at of -1 marks it unused, so its
    // first refill only sets the clock.
    all_.tokens = perSecondInAll_;
    all_.at = -1;
    senders_.reserve(kMaxSenders);
}

void AnswerRate::refill(Bucket& b, std::int64_t nowNs, double perSecond, double burst)
{
    if (b.at < 0 || nowNs < b.at) {   // first use, or a clock that went back
        b.at = nowNs;
        return;
    }
    // For example, 500 ms at 2 per second adds 0.5e9 * 2 / 1e9 = 1 token, and the total is capped
    // at burst.
    b.tokens = std::min(burst, b.tokens + double(nowNs - b.at) * perSecond / 1e9);
    b.at = nowNs;
}

bool AnswerRate::allow(std::uint32_t sender, std::int64_t nowNs)
{
    auto it = std::find_if(senders_.begin(), senders_.end(),
                           [sender](const Sender& s) { return s.address == sender; });
    if (it == senders_.end()) {
        if (senders_.size() >= kMaxSenders) {
            // With the table full, the sender whose bucket was brought up to date longest ago is
            // replaced by a new one holding a full burst.
            it = std::min_element(senders_.begin(), senders_.end(),
                                  [](const Sender& a, const Sender& b) { return a.bucket.at < b.bucket.at; });
            *it = Sender{sender, Bucket{burst_, nowNs}};
        } else {
            senders_.push_back(Sender{sender, Bucket{burst_, nowNs}});
            it = senders_.end() - 1;
        }
    }
    refill(it->bucket, nowNs, perSecond_, burst_);
    refill(all_, nowNs, perSecondInAll_, perSecondInAll_);
    if (it->bucket.tokens < 1 || all_.tokens < 1)
        return false;
    it->bucket.tokens -= 1;
    all_.tokens -= 1;
    return true;
}
