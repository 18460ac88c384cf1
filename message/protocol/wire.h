/*
 * The wire protocol between a buzzer and the console.
 *
 *   connection := message*            one TCP connection per buzzer, port 6767
 *   message    := code payload        the bytes of one text, handed to one send
 *   code       := 2 ASCII capitals    XS NameReport   buzzer -> console  payload: name
 *                                     QD Buzz         buzzer -> console  (none)
 *                                     ST LockBuzzers  console -> all     (none)
 *                                     SD OpenBuzzers  console -> all     round notice or none
 *                                     MG PopupNotice  console -> all     notice text
 *                                     TZ BoardNotice  console -> all     notice text
 *   payload    := GBK text            may hold CR LF, never a zero byte
 *
 * There is no length, delimiter, terminator, reply or keep-alive. A receiver
 * takes whatever one read brought as one message: the text up to the first
 * zero byte; its first two bytes are the code; the payload is the text with
 * every occurrence of the code removed where it starts on a character
 * boundary. So two messages read together act as the first one only, and a
 * message read in two pieces acts as two.
 *
 * Finding the console (UDP, port 6767, beside the TCP port; nothing above
 * changes). A buzzer without a usable address sends the query to the
 * broadcast address of each of its interfaces; every console that hears it
 * answers the sender with one datagram:
 *
 *   query  := "QBFIND/1" 0x00*56      exactly 64 bytes; anything else is
 *                                      ignored without a trace
 *   answer := "QBHERE/1" port name     10 to 64 bytes
 *   port   := 2 bytes, big-endian      the console's TCP port (6767)
 *   name   := 0 to 54 bytes of GBK     the console's host name, cut on a
 *                                      character boundary; no zero byte
 *
 * The console's address is the answer's source address. The query is padded
 * to the longest answer, so an answer is never larger than the query that
 * asked for it: a forged sender cannot use the console to multiply traffic.
 * A console answers one sender address at most kAnswersPerSecond times a
 * second (kAnswerBurst at once), and all senders together at most
 * kAnswersPerSecondInAll times.
 *
 * Public: part of protocol's interface, for its users.
 */
#pragma once

#include "text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wire {

inline constexpr int kPort = 6767;

inline constexpr std::string_view kNameReport = "XS";
inline constexpr std::string_view kBuzz = "QD";
inline constexpr std::string_view kLockBuzzers = "ST";
inline constexpr std::string_view kOpenBuzzers = "SD";
inline constexpr std::string_view kPopupNotice = "MG";
inline constexpr std::string_view kBoardNotice = "TZ";
// Every code above, for what must treat them all alike (the fuzz targets).
// A new console -> contestant code is also read by the buzzer
// (buzzer/commands.cpp), the page (received() in console/web/play.html) and,
// when a page that joins late must know it, RoomState (console/room_state.cpp);
// docs/architecture.md walks the whole way.
inline constexpr std::string_view kAllCodes[] = {kNameReport, kBuzz, kLockBuzzers,
                                                 kOpenBuzzers, kPopupNotice, kBoardNotice};

struct Message {
    text::Text code;
    text::Text payload;
};

// The text one send carries: the code, then the payload.
text::Text compose(std::string_view code, std::string_view payload = {});

// Splits what one read brought into code and payload.
Message split(std::string_view received);

// --- Finding the console over UDP --------------------------------------------

inline constexpr std::size_t kDatagramBytes = 64;   // the query; the most an answer holds
inline constexpr std::string_view kQueryMagic = "QBFIND/1";
inline constexpr std::string_view kAnswerMagic = "QBHERE/1";
inline constexpr std::size_t kMaxNameBytes = kDatagramBytes - 8 - 2;
inline constexpr int kAnswersPerSecond = 4;
inline constexpr int kAnswerBurst = 4;
inline constexpr int kAnswersPerSecondInAll = 200;

// The query's 64 bytes.
const std::string& query();
bool isQuery(std::string_view datagram);

struct Answer {
    int port = 0;          // the console's TCP port
    text::Text name;       // its host name, GBK
};
// The answer datagram; a longer name is cut on a GBK character boundary.
std::string composeAnswer(int port, std::string_view name);
// Nothing unless the datagram is a well-formed answer with a port above 0.
std::optional<Answer> parseAnswer(std::string_view datagram);

}  // namespace wire
