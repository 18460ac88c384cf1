// GBK at the widget boundary on any bytes, and on any UTF-16 as typed: what
// typing produces draws and types back to the same bytes.
#include "fuzz_target.h"

#include "gbk.h"

#include <QString>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = bytesOf(data, size);
    const std::string typedBack = gbk::fromQString(gbk::toQString(bytes));
    FUZZ_CHECK(gbk::fromQString(gbk::toQString(typedBack)) == typedBack);

    const QString typed(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    const std::string fromTyping = gbk::fromQString(typed);
    FUZZ_CHECK(gbk::fromQString(gbk::toQString(fromTyping)) == fromTyping);
    return 0;
}
