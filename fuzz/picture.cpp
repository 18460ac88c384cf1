// The picture loader on any file: it decodes, or refuses, within its budget.
#include "fuzz_target.h"

#include "picture_box.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ensureGuiApplication();
    // For a full HD screen: at most four screens of 32-bit pixels.
    const QImage image = ui::decodePicture(bytesOf(data, size), QSize(1920, 1080));
    if (!image.isNull())
        FUZZ_CHECK(qint64(image.width()) * image.height() <= 4LL * 1920 * 1080);
    return 0;
}
