// GBK on Windows, for gbk.cpp alone: a converter that answers as glibc's
// iconv does, built from Windows code page 936.
//
// Code page 936 decodes the same 21791 pairs to the same characters as
// glibc's GBK. Beyond them it gives every other pair of lead and second byte
// a private-use character (the user-defined areas AAA1-AFFE, F8A1-FEFE,
// A140-A7A0, and the unassigned codes between). glibc holds none of those,
// so they are left out here: such bytes show as U+FFFD and a private-use
// character types as "?", on both systems alike. The tables are filled once,
// from MultiByteToWideChar, and then only read.
//
// Internal to message/text/: used by its own files and tests only.
#pragma once

#include <QtGlobal>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace gbk {
namespace {

class Cp936Tables {
public:
    static const Cp936Tables& get()
    {
        static const Cp936Tables tables;
        return tables;
    }

    // The character of a lead and second byte, or 0 for none.
    char16_t decode(unsigned char lead, unsigned char second) const
    {
        if (lead < kFirstLead || lead > kLastLead || second < kFirstSecond || second > kLastSecond)
            return 0;
        return pairs_[index(lead, second)];
    }
    // The pair of a character (lead byte high), or 0 for none.
    std::uint16_t encode(char16_t c) const { return codes_.empty() ? 0 : codes_[c]; }

private:
    static constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE;
    static constexpr unsigned kFirstSecond = 0x40, kLastSecond = 0xFE;
    static constexpr std::size_t kSeconds = kLastSecond - kFirstSecond + 1;

    static std::size_t index(unsigned lead, unsigned second)
    {
        return (lead - kFirstLead) * kSeconds + (second - kFirstSecond);
    }
    static bool privateUse(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

    Cp936Tables()
    {
        constexpr UINT kGbkCodePage = 936;
        if (!::IsValidCodePage(kGbkCodePage)) {
            qWarning("gbk: Windows has no code page 936; only ASCII will show");
            return;
        }
        codes_.assign(0x10000, 0);
        for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
            for (unsigned second = kFirstSecond; second <= kLastSecond; ++second) {
                if (second == 0x7F)
                    continue;
                const char pair[2] = {char(lead), char(second)};
                wchar_t c[2] = {};
                if (::MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, pair, 2, c, 2) != 1
                    || privateUse(c[0]) || c[0] < 0x80)
                    continue;
                pairs_[index(lead, second)] = c[0];
                // Should two pairs ever mean one character, the first types it.
                if (codes_[c[0]] == 0)
                    codes_[c[0]] = std::uint16_t(lead << 8 | second);
            }
        }
    }

    std::array<char16_t, (kLastLead - kFirstLead + 1) * kSeconds> pairs_{};
    std::vector<std::uint16_t> codes_;  // by character; empty without the code page
};

// What gbk.cpp asks of iconv, answered from the tables: ASCII as itself, the
// lone 80 as the euro sign and the euro sign as 80 (as glibc's CP936
// extension does; gbk.cpp keeps both away from here), pairs as above.
class Converter {
public:
    enum class Direction { FromGbk, ToGbk };

    explicit Converter(Direction direction) : direction_(direction), tables_(Cp936Tables::get()) {}

    void reset() {}

    // Converts as much of [in, inEnd) as fits into [out, outEnd), moving both
    // pointers past what was done. Returns 0 when all input was taken, else
    // EILSEQ (in points at the bad sequence), EINVAL (in points at an
    // incomplete sequence at inEnd) or E2BIG.
    int convert(const char*& in, const char* inEnd, char*& out, char* outEnd)
    {
        return direction_ == Direction::FromGbk ? fromGbk(in, inEnd, out, outEnd)
                                                : toGbk(in, inEnd, out, outEnd);
    }

private:
    static constexpr unsigned char kEuroByte = 0x80;
    static constexpr char16_t kEuroSign = 0x20AC;

    int fromGbk(const char*& in, const char* inEnd, char*& out, char* outEnd)
    {
        while (in < inEnd) {
            const auto lead = static_cast<unsigned char>(in[0]);
            char16_t c;
            int used = 1;
            if (lead < 0x80) {
                c = lead;
            } else if (lead == kEuroByte) {
                c = kEuroSign;
            } else if (lead == 0xFF) {
                return EILSEQ;
            } else if (in + 1 == inEnd) {
                return EINVAL;
            } else {
                c = tables_.decode(lead, static_cast<unsigned char>(in[1]));
                if (c == 0)
                    return EILSEQ;
                used = 2;
            }
            if (outEnd - out < qsizetype(sizeof c))
                return E2BIG;
            std::memcpy(out, &c, sizeof c);
            out += sizeof c;
            in += used;
        }
        return 0;
    }

    int toGbk(const char*& in, const char* inEnd, char*& out, char* outEnd)
    {
        while (inEnd - in >= qsizetype(sizeof(char16_t))) {
            char16_t c;
            std::memcpy(&c, in, sizeof c);
            if (c < 0x80 || c == kEuroSign) {
                if (out == outEnd)
                    return E2BIG;
                *out++ = c < 0x80 ? char(c) : char(kEuroByte);
            } else {
                const std::uint16_t code = tables_.encode(c);
                if (code == 0)
                    return EILSEQ;
                if (outEnd - out < 2)
                    return E2BIG;
                *out++ = char(code >> 8);
                *out++ = char(code & 0xFF);
            }
            in += sizeof c;
        }
        return in == inEnd ? 0 : EINVAL;
    }

    Direction direction_;
    const Cp936Tables& tables_;
};

}  // namespace
}  // namespace gbk
