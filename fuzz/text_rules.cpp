// The text and number rules on any bytes: the first byte picks where the rest
// is cut into two texts; every rule is tried on them and checked against what
// it promises.
#include "fuzz_target.h"

#include "numbers.h"
#include "text.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest = bytesOf(data + 1, size - 1);
    const std::size_t cut = rest.empty() ? 0 : data[0] % (rest.size() + 1);
    const std::string_view a = rest.substr(0, cut);
    const std::string_view b = rest.substr(cut);

    FUZZ_CHECK(sign(text::compare(a, b)) == -sign(text::compare(b, a)));
    FUZZ_CHECK(text::equals(a, b) == (a == b));
    FUZZ_CHECK((text::compare(a, b) == 0) == (a == b));
    FUZZ_CHECK(text::join({a, b}) == std::string(a) + std::string(b));
    FUZZ_CHECK(text::fromBytes(rest) == rest.substr(0, rest.find('\0')));
    FUZZ_CHECK(text::toBytes(a) == a);

    int count = 0;
    std::memcpy(&count, rest.data(), std::min(rest.size(), sizeof count));
    const text::Text left = text::left(a, count);
    FUZZ_CHECK(left == (count <= 0 ? std::string_view() : a.substr(0, std::size_t(count))));

    const text::Text replaced = text::replaceAll(a, b, "");
    FUZZ_CHECK(replaced.size() <= a.size());
    FUZZ_CHECK(text::replaceAll(a, b, b).size() >= replaced.size());

    const text::Text trimmed = text::trimSpaces(a);
    FUZZ_CHECK(trimmed.size() <= a.size() && a.find(trimmed) != std::string_view::npos);
    FUZZ_CHECK(text::foldFullWidth(a).size() <= a.size());

    // Integers come back as they went; any text reads as some number.
    FUZZ_CHECK(text::textToInteger(text::integerToText(count)) == count);
    text::textToInteger(a);
    const double number = text::textToNumber(a);
    const text::Text shown = text::numberToText(number);
    FUZZ_CHECK(!shown.empty());
    if (std::isfinite(number) && std::fabs(number) > 1e-300 && std::fabs(number) < 1e300) {
        const double again = text::textToNumber(shown);
        FUZZ_CHECK(std::fabs(again - number) <= std::fabs(number) * 1e-12);
    }
    double raw = 0;
    std::memcpy(&raw, rest.data(), std::min(rest.size(), sizeof raw));
    FUZZ_CHECK(!text::numberToText(raw).empty());
    return 0;
}
