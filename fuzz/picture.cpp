// The picture loader on any file: it decodes, or refuses, within its budget.
#include "fuzz_target.h"

#include "picture_box.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ensureGuiApplication();
    const QImage image = ui::decodePicture(bytesOf(data, size));
    if (!image.isNull())
        FUZZ_CHECK(qint64(image.width()) * image.height() <= 32LL * 1024 * 1024);
    return 0;
}
