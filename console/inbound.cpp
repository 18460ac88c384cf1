/*
 * Maps a message code to its handling: name report, buzz, or locking everyone for any other code.
 */
#include "inbound.h"

#include "text.h"
#include "wire.h"

namespace console {

Inbound inboundFor(std::string_view code)
{
    if (text::equals(code, wire::kNameReport))
        return Inbound::NameReport;
    if (!text::equals(code, wire::kBuzz))
        return Inbound::LockAll;
    return Inbound::Buzz;
}

}  // namespace console
