// A browser's bytes as the console's web side reads them: the request head,
// then WebSocket frames. The first input byte picks a piece size; the rest
// is the stream. Whatever the pieces, the head and the messages come out
// the same as when read whole; the head never takes more than the limit nor
// more than it was given; messages are whole, within the size limit, valid
// UTF-8 and stamped in order by the pieces that carried them; what this
// side sends back is unmasked frames.
#include "fuzz_target.h"

#include "web_session.h"

#include <QString>

#include <string>
#include <vector>

namespace {

struct Outcome {
    web::Session::Head head = web::Session::Head::NeedMore;
    std::size_t headBytes = 0;
    web::Request request;
    std::vector<std::string> messages;
    bool ended = false;
    int closeCode = 0;
};

bool validUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size())).toUtf8() == QByteArray(s.data(), qsizetype(s.size()));
}

// The console's frames: unmasked, so the second byte's top bit is clear.
void checkSent(const std::string& out)
{
    if (out.size() >= 2)
        FUZZ_CHECK((static_cast<unsigned char>(out[1]) & 0x80) == 0);
}

Outcome readInPieces(std::string_view stream, std::size_t piece)
{
    Outcome o;
    web::Session s;
    std::size_t at = 0;
    sock::ArrivalNs stamp = 1000;
    sock::ArrivalNs lastMessage = 0;
    while (at < stream.size()) {
        const std::string_view bytes = stream.substr(at, piece);
        at += bytes.size();
        ++stamp;
        std::string_view frames;
        if (o.head == web::Session::Head::NeedMore) {
            std::size_t used = 0;
            o.head = s.readHead(bytes, used);
            FUZZ_CHECK(used <= bytes.size());
            o.headBytes += o.head == web::Session::Head::Complete ? used : bytes.size();
            if (o.head != web::Session::Head::Complete)
                continue;
            FUZZ_CHECK(o.headBytes <= web::kMaxHeadBytes);
            o.request = s.request();
            FUZZ_CHECK(o.request.path.empty() || o.request.path.front() == '/');
            FUZZ_CHECK(o.request.path.find_first_of("?#") == std::string::npos);
            frames = bytes.substr(used);
        } else if (o.head == web::Session::Head::Complete) {
            frames = bytes;
        } else {
            std::size_t used = 0;
            FUZZ_CHECK(s.readHead(bytes, used) == o.head && used == 0);   // the answer stays
            continue;
        }
        const bool endedBefore = s.ended();
        s.readFrames(frames, stamp);
        if (endedBefore)
            FUZZ_CHECK(s.inbox().empty());
        for (const web::Session::Message& m : s.inbox()) {
            FUZZ_CHECK(!m.utf8.empty() && m.utf8.size() <= web::kMaxMessageBytes);
            FUZZ_CHECK(validUtf8(m.utf8));
            FUZZ_CHECK(m.arrived >= lastMessage && m.arrived <= stamp && m.arrived > 1000);
            lastMessage = m.arrived;
            o.messages.push_back(m.utf8);
        }
        s.inbox().clear();
        checkSent(s.takeOutput());
    }
    o.ended = s.ended();
    o.closeCode = s.closeCode();
    if (o.ended)
        FUZZ_CHECK(o.closeCode >= 1000);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const std::string_view stream = bytesOf(data + 1, size - 1);
    const Outcome whole = readInPieces(stream, stream.size() + 1);
    const Outcome cut = readInPieces(stream, piece);
    FUZZ_CHECK(whole.head == cut.head);
    if (whole.head == web::Session::Head::Complete) {
        FUZZ_CHECK(whole.headBytes == cut.headBytes);
        FUZZ_CHECK(whole.request.path == cut.request.path && whole.request.host == cut.request.host
                   && whole.request.origin == cut.request.origin && whole.request.key == cut.request.key
                   && whole.request.upgrade == cut.request.upgrade && whole.request.method == cut.request.method);
        FUZZ_CHECK(whole.messages == cut.messages);
        FUZZ_CHECK(whole.ended == cut.ended && whole.closeCode == cut.closeCode);
    }
    for (const std::string& m : whole.messages)
        checkSent(web::textFrame(m));
    return 0;
}
