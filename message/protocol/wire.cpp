/*
 * Builds and reads the two formats: TCP messages as a two-byte code joined to a payload, and the
 * UDP discovery query and answer. split takes the first two bytes as the code and strips it
 * throughout. The query is built once and matched byte for byte; composeAnswer packs the port
 * big-endian after the magic with a name cut to whole characters, and parseAnswer unpacks and
 * checks it.
 */
#include "wire.h"

namespace wire {

text::Text compose(std::string_view code, std::string_view payload)
{
    return text::join({code, payload});
}

Message split(std::string_view received)
{
    const text::Text whole = text::fromBytes(received);
    Message m;
    m.code = text::left(whole, 2);
    m.payload = text::replaceAll(whole, m.code, {});
    return m;
}

}  // namespace wire

namespace wire {

const std::string& query()
{
    // Built on first call: the magic padded with zero bytes to kDatagramBytes.
    static const std::string bytes = [] {
        std::string q(kQueryMagic);
        q.resize(kDatagramBytes, '\0');
        return q;
    }();
    return bytes;
}

bool isQuery(std::string_view datagram)
{
    return datagram == query();
}

std::string composeAnswer(int port, std::string_view name)
{
    // Whole characters only: a byte of 0x80 or more takes the next byte with it.
    std::size_t keep = 0;
    // A byte of 0x80 or more counts as two. With 53 bytes kept and a lead byte next, 53 + 2 > 54
    // stops at 53.
    while (keep < name.size() && keep < kMaxNameBytes && name[keep] != '\0') {
        const std::size_t width = static_cast<unsigned char>(name[keep]) >= 0x80 ? 2 : 1;
        if (keep + width > kMaxNameBytes || keep + width > name.size())
            break;
        keep += width;
    }
    std::string a(kAnswerMagic);
    a += static_cast<char>((port >> 8) & 0xFF);
    a += static_cast<char>(port & 0xFF);
    a.append(name.substr(0, keep));
    return a;
}

std::optional<Answer> parseAnswer(std::string_view datagram)
{
    // At least the magic plus two port bytes, at most the query's size.
    if (datagram.size() < kAnswerMagic.size() + 2 || datagram.size() > kDatagramBytes
        || datagram.substr(0, kAnswerMagic.size()) != kAnswerMagic)
        return std::nullopt;
    Answer a;
    a.port = (static_cast<unsigned char>(datagram[8]) << 8) | static_cast<unsigned char>(datagram[9]);
    a.name = text::Text(datagram.substr(10));
    // Port 0 or a zero byte anywhere in the name rejects the whole answer.
    if (a.port < 1 || a.name.find('\0') != text::Text::npos)
        return std::nullopt;
    return a;
}

}  // namespace wire
