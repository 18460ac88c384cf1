// The receive rule: whatever one read holds, its code is its first two bytes
// (up to a zero byte) and its payload is the rest of the text with every
// occurrence of the code removed where it starts on a character boundary;
// a composed message splits back into its code.
#include "fuzz_target.h"

#include "wire.h"

#include <string>

namespace {

// The rule as written, one step at a time: the oracle for the codec.
std::string withoutCode(std::string_view text, std::string_view code)
{
    if (text.empty() || code.empty())
        return std::string(text);
    std::string out;
    std::size_t i = 0;
    while (text.size() - i >= code.size()) {
        if (text.substr(i, code.size()) == code) {
            i += code.size();
        } else if (static_cast<unsigned char>(text[i]) >= 0x80) {
            if (i + 1 == text.size())
                return out;   // a lone lead byte at the very end is dropped
            out += text.substr(i, 2);
            i += 2;
        } else {
            out += text[i++];
        }
    }
    out += text.substr(i);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view received = bytesOf(data, size);
    const std::string_view text = received.substr(0, received.find('\0'));
    const wire::Message m = wire::split(received);
    FUZZ_CHECK(m.code == text.substr(0, 2));
    FUZZ_CHECK(m.payload == withoutCode(text, m.code));

    for (std::string_view code : wire::kAllCodes) {
        const wire::Message back = wire::split(wire::compose(code, text));
        FUZZ_CHECK(back.code == code);
        FUZZ_CHECK(back.payload == withoutCode(std::string(code) + std::string(text), code));
    }
    return 0;
}
