/*
 * Turns a browser's bytes into a parsed request head and then into WebSocket messages, and builds
 * the HTTP responses and frames sent back. readHead feeds http_parser until the head ends, pausing
 * it there, and fills request_ with what it found. readFrames passes each later read through a
 * wslay server context, which collects text messages into inbox_, each stamped with the arrival
 * time of the read that carried its first byte. refuse queues a closing frame with a given code,
 * and takeOutput hands over whatever wslay has written. Standalone frames for sending come from a
 * per-thread wslay context that writes into a string.
 */
#include "web_session.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <http_parser.h>
#include <wslay/wslay.h>

#include <algorithm>
#include <cstring>

namespace web {
namespace {

// The GUID every WebSocket server appends to the client's key.
constexpr std::string_view kHandshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Strips only spaces and tabs, from both ends; an all-blank string becomes empty.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Case-insensitive for ASCII A to Z only; every other byte must match exactly.
bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
                  return lower(x) == lower(y);
              });
}

// True when the comma-separated list holds `token` (in any case).
bool listHolds(std::string_view list, std::string_view token)
{
    // Each element is trimmed before comparing, so "keep-alive, Upgrade" holds "upgrade". The
    // leading comma that commitHeader puts before each value gives an empty first element, which
    // never matches a non-empty token.
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (sameLetters(trimmed(list.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// Any status outside this list gets the reason "Error"; the number itself is still written as
// given.
const char* reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

// Content-Length is body.size(), and the connection is always closed after the response. Each line
// in extraHeaders must already end in CRLF, because it is appended as it stands before the blank
// line. An empty policy leaves the Content-Security-Policy header out.
std::string response(int status, std::string_view contentType, std::string_view body,
                     std::string_view contentSecurityPolicy, std::string_view extraHeaders = {})
{
    std::string r;
    r.reserve(256 + body.size());
    r += "HTTP/1.1 ";
    r += std::to_string(status);
    r += ' ';
    r += reasonOf(status);
    r += "\r\nContent-Type: ";
    r += contentType;
    r += "\r\nContent-Length: ";
    r += std::to_string(body.size());
    // Pages are built into the program and change with it: never stored, and
    // never read as anything but what they say they are.
    r += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    if (!contentSecurityPolicy.empty()) {
        r += "Content-Security-Policy: ";
        r += contentSecurityPolicy;
        r += "\r\n";
    }
    r += extraHeaders;
    r += "Connection: close\r\n\r\n";
    r += body;
    return r;
}

// Serialises the frames the console sends: wslay's own server-side framing,
// with a sink instead of a socket.
class FrameWriter
{
public:
    // The send callback appends everything wslay writes to out_ and reports it all sent, so a
    // single wslay_event_send flushes a queued message at once.
    FrameWriter()
    {
        wslay_event_callbacks callbacks{};
        callbacks.send_callback = [](wslay_event_context_ptr, const uint8_t* data, size_t len, int,
                                     void* self) -> ssize_t {
            static_cast<FrameWriter*>(self)->out_.append(reinterpret_cast<const char*>(data), len);
            return ssize_t(len);
        };
        wslay_event_context_server_init(&ctx_, &callbacks, this);
    }
    ~FrameWriter() { wslay_event_context_free(ctx_); }

    // out_ is cleared first and swapped out at the end, so each call returns only this message's
    // bytes. A message that cannot be queued gives an empty string. Server-side framing leaves the
    // frame unmasked.
    std::string frame(std::uint8_t opcode, std::string_view payload)
    {
        out_.clear();
        const wslay_event_msg m{opcode, reinterpret_cast<const uint8_t*>(payload.data()), payload.size()};
        if (ctx_ && wslay_event_queue_msg(ctx_, &m) == 0)
            wslay_event_send(ctx_);
        std::string frame;
        frame.swap(out_);
        return frame;
    }

private:
    wslay_event_context_ptr ctx_ = nullptr;
    std::string out_;
};

// One writer per thread, created on first use, so callers on different threads never share out_ or
// a wslay context.
FrameWriter& frameWriter()
{
    thread_local FrameWriter writer;
    return writer;
}

}  // namespace

// Only the first seat= field counts: if its value is not exactly 32 lowercase hex digits, the
// result is empty even when a later field is valid. Nothing is percent-decoded, so uppercase or
// encoded digits fail. For example, "a=1&seat=" followed by 32 such digits returns those digits.
std::string seatIn(std::string_view query)
{
    constexpr std::string_view kName = "seat=";
    constexpr std::size_t kDigits = 32;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        if (field.substr(0, kName.size()) == kName) {
            const std::string_view v = field.substr(kName.size());
            const bool hex = std::all_of(v.begin(), v.end(),
                                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
            return v.size() == kDigits && hex ? std::string(v) : std::string();
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

// The Sec-WebSocket-Accept value is the base64 of the SHA-1 of the key with the GUID appended. The
// key is used exactly as passed, so surrounding blanks would change the result.
std::string acceptKey(std::string_view key)
{
    QByteArray input(key.data(), qsizetype(key.size()));
    input.append(kHandshakeGuid.data(), qsizetype(kHandshakeGuid.size()));
    return QCryptographicHash::hash(input, QCryptographicHash::Sha1).toBase64().toStdString();
}

std::string pageResponse(std::string_view contentType, std::string_view body,
                         std::string_view contentSecurityPolicy)
{
    return response(200, contentType, body, contentSecurityPolicy);
}

// The body is, for example, "404 Not Found\n". A 405 adds an Allow header naming GET, and a 426
// names WebSocket version 13. The policy lets the error page load nothing.
std::string errorResponse(int status)
{
    std::string body = std::to_string(status) + ' ' + reasonOf(status) + '\n';
    std::string_view extra;
    if (status == 405)
        extra = "Allow: GET\r\n";
    else if (status == 426)
        extra = "Sec-WebSocket-Version: 13\r\n";
    return response(status, "text/plain; charset=utf-8", body, "default-src 'none'", extra);
}

// Ends with the blank line, so frames can follow directly on the same connection.
std::string upgradeResponse(std::string_view key)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " + acceptKey(key) + "\r\n\r\n";
}

// Text frame whose payload is the bytes as given, built by this thread's writer.
std::string textFrame(std::string_view utf8)
{
    return frameWriter().frame(WSLAY_TEXT_FRAME, utf8);
}

// A ping frame with an empty payload.
std::string pingFrame()
{
    return frameWriter().frame(WSLAY_PING, {});
}

// ---------------------------------------------------------------- the head

struct Session::Parser {
    http_parser parser{};
    http_parser_settings settings{};
    // Points at the session's request_ (set in Session's constructor); commitHeader and finish
    // write into it.
    Request* request = nullptr;
    // field and value are built up across callbacks, because http_parser can deliver a header name
    // or value in several pieces when reads split it.
    std::string url, field, value;
    // Set once a value piece has arrived, so that the next field piece first commits the finished
    // pair.
    bool inValue = false;
    bool complete = false;
    bool malformed = false;
    // Host, Sec-WebSocket-Key and Sec-WebSocket-Version may each appear once; a repeat marks the
    // head malformed.
    bool seenHost = false, seenKey = false, seenVersion = false;
    // Every Upgrade and Connection header is joined with commas, so repeated headers are read as
    // one list.
    std::string upgradeHeader, connectionHeader;
    // Bytes the parser has consumed over all reads, compared against kMaxHeadBytes.
    std::size_t fed = 0;
    // Once this leaves NeedMore, readHead returns it again without parsing.
    Head result = Head::NeedMore;

    Parser()
    {
        // parser.data lets the capture-less callbacks find this Parser through self().
        http_parser_init(&parser, HTTP_REQUEST);
        parser.data = this;
        http_parser_settings_init(&settings);
        settings.on_url = [](http_parser* p, const char* at, size_t n) {
            self(p).url.append(at, n);
            return 0;
        };
        settings.on_header_field = [](http_parser* p, const char* at, size_t n) {
            Parser& s = self(p);
            if (s.inValue)
                s.commitHeader();
            s.field.append(at, n);
            return 0;
        };
        settings.on_header_value = [](http_parser* p, const char* at, size_t n) {
            Parser& s = self(p);
            s.inValue = true;
            s.value.append(at, n);
            return 0;
        };
        // A last header whose value never came (an empty value) is still committed here.
        settings.on_headers_complete = [](http_parser* p) {
            Parser& s = self(p);
            if (s.inValue || !s.field.empty())
                s.commitHeader();
            s.complete = true;
            // Stop right after the head: what follows is the WebSocket's.
            http_parser_pause(p, 1);
            return 0;
        };
    }

    static Parser& self(http_parser* p) { return *static_cast<Parser*>(p->data); }

    // The value is trimmed of spaces and tabs, and headers not named here are dropped. A repeated
    // Origin is malformed too; hasOrigin records that the header appeared, even with an empty
    // value.
    void commitHeader()
    {
        const std::string_view v = trimmed(value);
        const auto once = [&](bool& seen, std::string& into) {
            if (seen)
                malformed = true;
            seen = true;
            into = v;
        };
        if (sameLetters(field, "host"))
            once(seenHost, request->host);
        else if (sameLetters(field, "origin"))
            once(request->hasOrigin, request->origin);
        else if (sameLetters(field, "sec-websocket-key"))
            once(seenKey, request->key);
        else if (sameLetters(field, "sec-websocket-version"))
            once(seenVersion, request->version);
        else if (sameLetters(field, "upgrade"))
            (upgradeHeader += ',') += v;
        else if (sameLetters(field, "connection"))
            (connectionHeader += ',') += v;
        // Reset for the next pair; without this, the next header's name would be appended to this
        // one's.
        field.clear();
        value.clear();
        inValue = false;
    }

    // The path is the URL up to the first ? or #. The query is the text between ? and #, and only
    // when ? comes before #. For example, "/play?seat=ab#x" gives path "/play" and query
    // "seat=ab", while "/a#b?c" gives no query. A URL not starting with / leaves both untouched.
    // upgrade needs both lists: Upgrade must hold websocket and Connection must hold upgrade.
    void finish()
    {
        request->method = http_method_str(static_cast<http_method>(parser.method));
        if (!url.empty() && url.front() == '/') {
            request->path = url.substr(0, url.find_first_of("?#"));
            const std::size_t q = url.find('?');
            if (q != std::string::npos && q < url.find('#'))
                request->query = url.substr(q + 1, url.find('#') - q - 1);
        }
        request->upgrade = listHolds(upgradeHeader, "websocket") && listHolds(connectionHeader, "upgrade");
    }
};

// The parser keeps a pointer to request_ and fills it in place as headers arrive.
Session::Session() : parser_(std::make_unique<Parser>())
{
    parser_->request = &request_;
}

Session::~Session() = default;

// used is set only when the head completes, to the head's bytes in this call; bytes after it
// belong to what follows the head. While NeedMore, used stays 0 even though the parser has taken
// the bytes and keeps them in its state.
Session::Head Session::readHead(std::string_view bytes, std::size_t& used)
{
    used = 0;
    Parser& p = *parser_;
    // A decided verdict sticks: no further bytes are parsed, and used is 0.
    if (p.result != Head::NeedMore)
        return p.result;
    // Never parse more than one byte past the limit.
    const std::size_t room = kMaxHeadBytes + 1 - p.fed;
    // room is at least 1 here, because fed above the limit would already have set TooLarge.
    const std::size_t take = std::min(bytes.size(), room);
    // Returns the bytes consumed, stopping early at the pause or at an error.
    std::size_t n = http_parser_execute(&p.parser, &p.settings, bytes.data(), take);
    // Paused at the head's end, the parser has not counted its last byte
    // (the final line feed), which it would take on resuming.
    if (p.complete)
        n = std::min(n + 1, take);
    p.fed += n;
    const auto error = static_cast<http_errno>(p.parser.http_errno);
    if (p.complete) {
        used = n;
        p.finish();
        // A finished head still counts as too large when its bytes pass the limit, and size takes
        // precedence over a duplicate header. With a limit of L, a head whose final line feed is
        // byte L+1 is TooLarge.
        p.result = p.fed > kMaxHeadBytes ? Head::TooLarge : p.malformed ? Head::Malformed : Head::Complete;
    } else if (error != HPE_OK) {
        p.result = Head::Malformed;
    } else if (p.fed > kMaxHeadBytes) {
        p.result = Head::TooLarge;
    }
    return p.result;
}

// ---------------------------------------------------------------- frames

struct Session::Socket {
    Session& session;
    wslay_event_context_ptr ctx = nullptr;
    std::string in;             // received, not yet taken by wslay
    // How far into in the recv callback has handed bytes to wslay.
    std::size_t inHead = 0;
    // What wslay has written, waiting for takeOutput.
    std::string out;
    // Where each read began in the stream, and when it arrived, so that a
    // message is stamped by the read that carried its first frame's first
    // byte. Offsets count every byte since the upgrade.
    struct Piece {
        std::uint64_t start;
        sock::ArrivalNs arrived;
    };
    std::deque<Piece> pieces;
    // Total bytes handed to read since this socket was made.
    std::uint64_t received = 0;
    std::uint64_t frameStart = 0;      // the next frame's first byte
    // Arrival of the current message's first data frame; continuation frames leave it unchanged.
    sock::ArrivalNs messageArrived = 0;
    bool peerClosed = false;           // a closing frame from the browser began

    // The recv callback copies from in and reports WOULDBLOCK once it is used up, so
    // wslay_event_recv returns when this read's bytes run out instead of failing. A failed init
    // leaves ctx null, which read turns into an ended session.
    explicit Socket(Session& s) : session(s)
    {
        wslay_event_callbacks callbacks{};
        callbacks.recv_callback = [](wslay_event_context_ptr c, uint8_t* buf, size_t len, int,
                                     void* self) -> ssize_t {
            Socket& s = *static_cast<Socket*>(self);
            const std::size_t n = std::min(len, s.in.size() - s.inHead);
            if (n == 0) {
                wslay_event_set_error(c, WSLAY_ERR_WOULDBLOCK);
                return -1;
            }
            std::memcpy(buf, s.in.data() + s.inHead, n);
            s.inHead += n;
            return ssize_t(n);
        };
        callbacks.send_callback = [](wslay_event_context_ptr, const uint8_t* data, size_t len, int,
                                     void* self) -> ssize_t {
            static_cast<Socket*>(self)->out.append(reinterpret_cast<const char*>(data), len);
            return ssize_t(len);
        };
        callbacks.on_frame_recv_start_callback = [](wslay_event_context_ptr,
                                                    const wslay_event_on_frame_recv_start_arg* arg,
                                                    void* self) {
            static_cast<Socket*>(self)->frameStarted(*arg);
        };
        callbacks.on_msg_recv_callback = [](wslay_event_context_ptr c, const wslay_event_on_msg_recv_arg* arg,
                                            void* self) {
            static_cast<Socket*>(self)->messageReceived(c, *arg);
        };
        if (wslay_event_context_server_init(&ctx, &callbacks, this) != 0) {
            ctx = nullptr;
            return;
        }
        // wslay refuses messages longer than kMaxMessageBytes.
        wslay_event_config_set_max_recv_msg_length(ctx, kMaxMessageBytes);
    }
    ~Socket() { wslay_event_context_free(ctx); }

    // Returns the arrival of the last piece that starts at or before offset; pieces are kept in
    // stream order. With pieces starting at 0 and 100, offset 99 gives the first piece's time and
    // offset 100 the second's. With no pieces, the result is 0.
    sock::ArrivalNs arrivalAt(std::uint64_t offset) const
    {
        sock::ArrivalNs at = pieces.empty() ? 0 : pieces.front().arrived;
        for (const Piece& p : pieces) {
            if (p.start > offset)
                break;
            at = p.arrived;
        }
        return at;
    }

    void frameStarted(const wslay_event_on_frame_recv_start_arg& arg)
    {
        // wslay reports only masked frames with the shortest length form (it
        // refuses others), so the header's size follows from the payload's.
        const std::uint64_t length = arg.payload_length;
        // The header is two bytes, plus 2 or 8 for a 16- or 64-bit length, plus the 4-byte mask. A
        // 200-byte payload gives 2+2+4 = 8, so the next frame begins 208 bytes later.
        const std::uint64_t header = 2 + (length < 126 ? 0 : length < 65536 ? 2 : 8) + 4;
        // Only a message's first frame carries a text or binary opcode; continuation frames keep
        // the earlier stamp.
        if (arg.opcode == WSLAY_TEXT_FRAME || arg.opcode == WSLAY_BINARY_FRAME)
            messageArrived = arrivalAt(frameStart);
        if (arg.opcode == WSLAY_CONNECTION_CLOSE)
            peerClosed = true;
        frameStart += header + length;
        // Drops pieces that lie wholly before the next frame, but keeps the piece that frame
        // starts in, so arrivalAt can still find it.
        while (pieces.size() > 1 && pieces[1].start <= frameStart)
            pieces.pop_front();
    }

    // Empty text messages are dropped. A binary message is closed with unsupported data and
    // reading stops; read then reports that as the session's end.
    void messageReceived(wslay_event_context_ptr c, const wslay_event_on_msg_recv_arg& arg)
    {
        if (arg.opcode == WSLAY_TEXT_FRAME) {
            if (arg.msg_length > 0)
                session.inbox_.push_back(
                    {std::string(reinterpret_cast<const char*>(arg.msg), arg.msg_length), messageArrived});
        } else if (arg.opcode == WSLAY_BINARY_FRAME) {
            // Nothing the console understands comes as binary.
            wslay_event_queue_close(c, WSLAY_CODE_UNSUPPORTED_DATA, nullptr, 0);
            wslay_event_shutdown_read(c);
        }
    }

    // wslay answers some broken frames (a control frame over 125 bytes or
    // in fragments, a length not in its shortest form) with a closing frame
    // that carries no code; the browser is owed the protocol error's. True
    // when that frame was the last thing written, which is then replaced.
    bool closedWithoutCode()
    {
        constexpr std::string_view kEmptyClose("\x88\x00", 2);
        // A code-less close is replaced only when it is the very last thing in out; earlier bytes
        // stay.
        if (out.size() < kEmptyClose.size() || std::string_view(out).substr(out.size() - 2) != kEmptyClose)
            return false;
        // The two bytes are dropped and a closing frame that carries the code is written in their
        // place.
        out.resize(out.size() - 2);
        out += std::string_view("\x88\x02\x03\xEA", 4);   // 1002
        return true;
    }

    void read(std::string_view bytes, sock::ArrivalNs arrived)
    {
        if (!ctx) {
            session.ended_ = true;
            return;
        }
        // Recorded before parsing, so that frameStarted can stamp frames that begin in this read.
        pieces.push_back({received, arrived});
        received += bytes.size();
        in.assign(bytes);
        inHead = 0;
        // wslay stops at the end of what it was given; whatever it took and
        // did not finish it keeps for the next read.
        const int r = wslay_event_recv(ctx);
        // Emptied so that no later callback sees this read's bytes again.
        in.clear();
        inHead = 0;
        // The session ends on a receive error or when wslay stops reading, for example after a
        // close or a refused frame.
        if (r != 0 || !wslay_event_get_read_enabled(ctx)) {
            session.ended_ = true;
            // Refused when wslay has queued its own closing frame already.
            wslay_event_queue_close(ctx, WSLAY_CODE_PROTOCOL_ERROR, nullptr, 0);
        }
        if (wslay_event_want_write(ctx))
            wslay_event_send(ctx);
        // The code-less close is replaced only when the browser did not begin closing itself; the
        // code recorded is then the protocol error.
        if (session.ended_ && session.closeCode_ == 0 && !peerClosed && closedWithoutCode()) {
            session.closeCode_ = WSLAY_CODE_PROTOCOL_ERROR;
            return;
        }
        // Otherwise the recorded code is whatever wslay sent, and a close sent without a status
        // counts as 1000.
        if (session.ended_ && session.closeCode_ == 0) {
            const int sent = wslay_event_get_status_code_sent(ctx);
            session.closeCode_ = sent == WSLAY_CODE_NO_STATUS_RCVD ? 1000 : sent;
        }
    }
};

// Does nothing after the end or on empty input; the socket is made on the first frames.
void Session::readFrames(std::string_view bytes, sock::ArrivalNs arrived)
{
    if (ended_ || bytes.empty())
        return;
    if (!socket_)
        socket_ = std::make_unique<Socket>(*this);
    socket_->read(bytes, arrived);
}

// Only the first end counts. The code is recorded even when the wslay context is missing;
// otherwise a close with that code is queued, reading stops, and the frame is written to out for
// takeOutput.
void Session::refuse(int code)
{
    if (ended_)
        return;
    ended_ = true;
    closeCode_ = code;
    if (!socket_)
        socket_ = std::make_unique<Socket>(*this);
    if (!socket_->ctx)
        return;
    wslay_event_queue_close(socket_->ctx, std::uint16_t(code), nullptr, 0);
    wslay_event_shutdown_read(socket_->ctx);
    wslay_event_send(socket_->ctx);
}

// Empty until frames have been read or a refusal made; each call returns only what was written
// since the previous call.
std::string Session::takeOutput()
{
    if (!socket_)
        return {};
    std::string out;
    out.swap(socket_->out);
    return out;
}

}  // namespace web
