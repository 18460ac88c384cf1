// The byte-level side of one browser connection to the console's web port:
// the HTTP request head (libhttp-parser), the WebSocket handshake's answer
// and the WebSocket frames (libwslay) in both directions. No sockets here:
// ServerEndpoint reads and writes, and decides what a request gets; this
// turns bytes into a request or into messages, and messages into bytes.
// Texts are UTF-8 here; ServerEndpoint converts them to and from GBK.
//
// Owned by ServerEndpoint, one per connection accepted on the web port; the
// fuzz target web_session drives it with made-up bytes.
//
// Public: part of web's interface, for its users.
#pragma once

#include "peer_limits.h"
#include "socket_sys.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace web {

// A request head longer than this is refused (431) before it is complete.
inline constexpr std::size_t kMaxHeadBytes = limits::Page::kMaxHeadBytes;
// A message from a browser larger than this closes the WebSocket (1009).
inline constexpr std::size_t kMaxMessageBytes = limits::WebSocket::kMaxMessageBytes;

// Sec-WebSocket-Accept for a handshake's Sec-WebSocket-Key: base64 of the
// SHA-1 of the key and the protocol's fixed GUID.
std::string acceptKey(std::string_view key);

// What the console needs to know of a request head. Header values are
// trimmed of surrounding blanks; a header sent twice counts as malformed.
struct Request {
    std::string method;    // "GET", ...
    std::string path;      // the target without its query; empty unless it starts with '/'
    std::string query;     // what follows the target's '?', up to any '#'
    std::string host;
    std::string origin;
    std::string key;       // Sec-WebSocket-Key
    std::string version;   // Sec-WebSocket-Version
    bool upgrade = false;  // Upgrade: websocket and Connection: upgrade
    bool hasOrigin = false;
};

// The seat token a contestant's page presents in its query ("seat=" and 32
// lower-case hex digits: 128 random bits kept by the browser); empty when the
// query holds none of that form, so a made-up value cannot pass for one.
std::string seatIn(std::string_view query);

// Complete HTTP answers, "Connection: close" throughout, never a cookie.
std::string pageResponse(std::string_view contentType, std::string_view body,
                         std::string_view contentSecurityPolicy);
// 403, 404, 405, 400, 426, 431: a short plain-text body.
std::string errorResponse(int status);
std::string upgradeResponse(std::string_view key);

// Frames the console sends: unmasked, one frame per message.
std::string textFrame(std::string_view utf8);
std::string pingFrame();

class Session
{
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // --- Before the upgrade: the request head.
    enum class Head { NeedMore, Complete, Malformed, TooLarge };
    // Reads bytes of the head. Complete: request() is filled and `used` says
    // how many of `bytes` belonged to the head (the rest are the first
    // WebSocket bytes). Once not NeedMore, the answer stays.
    Head readHead(std::string_view bytes, std::size_t& used);
    const Request& request() const { return request_; }

    // --- After the upgrade: WebSocket frames.
    struct Message {
        std::string utf8;
        sock::ArrivalNs arrived;   // when the read carrying its first byte arrived
    };
    // Reads frames from `bytes`, all of whose first byte arrived at `arrived`.
    // Complete text messages (fragments joined) go to inbox(); empty ones
    // are dropped. Pings are answered and a close is returned, in output().
    void readFrames(std::string_view bytes, sock::ArrivalNs arrived);
    std::deque<Message>& inbox() { return inbox_; }
    // The peer closed the WebSocket, broke the protocol (an unmasked or
    // malformed frame, text that is not UTF-8, a binary message) or sent a
    // message over kMaxMessageBytes: read nothing more from it; what output()
    // holds (the closing frame) is the last thing to send.
    bool ended() const { return ended_; }
    // The close code this side sent, once ended (1000 echoing the peer's close,
    // 1002, 1003, 1007, 1009); 0 before.
    int closeCode() const { return closeCode_; }
    // Frames to send now (pongs, the closing frame); taken, so called once per read.
    std::string takeOutput();
    // Ends the WebSocket from this side with `code` (reading stops; the
    // closing frame waits in output()).
    void refuse(int code);

private:
    struct Parser;
    struct Socket;
    std::unique_ptr<Parser> parser_;
    std::unique_ptr<Socket> socket_;
    Request request_;
    std::deque<Message> inbox_;
    bool ended_ = false;
    int closeCode_ = 0;
};

}  // namespace web
