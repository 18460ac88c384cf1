#include "picture_box.h"

#include "form_name.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

namespace ui {
namespace {

// What libjpeg may take for itself. A progressive (or any multi-scan) picture
// is held whole while its scans arrive, as 128 bytes of coefficients per
// 8 x 8 block of every component, however small it is decoded: a forged
// header of a few hundred bytes could ask for gigabytes. 32 MB holds a
// progressive photo of some 11 megapixels (colour at half-size chroma).
constexpr long kMaxDecoderMemory = 32L * 1024 * 1024;

// The decoded picture may take this many times a screen's worth of 32-bit
// pixels: decoded at the smallest scale that still covers the screen, a
// picture comes out under twice the screen's size each way.
constexpr qint64 kScreensPerPicture = 4;

qint64 pictureBudget(QSize shownAt)
{
    return qint64(shownAt.width()) * shownAt.height() * 4 * kScreensPerPicture;
}

// The coefficients a multi-scan picture keeps while its scans arrive, as
// libjpeg lays them out (whole sampling groups); 0 for a single-scan
// picture, decoded a few rows at a time. Valid once the header has been read.
qint64 wholePictureCoefficientBytes(jpeg_decompress_struct& cinfo)
{
    if (!jpeg_has_multiple_scans(&cinfo))
        return 0;
    auto roundUp = [](qint64 n, qint64 step) { return (n + step - 1) / step * step; };
    qint64 bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        bytes += roundUp(component.width_in_blocks, component.h_samp_factor)
                 * roundUp(component.height_in_blocks, component.v_samp_factor)
                 * qint64(DCTSIZE2 * sizeof(JCOEF));
    }
    return bytes;
}

// The smallest of libjpeg's scales (n/8) at which the picture still covers
// `shownAt` both ways, or its own size when it is smaller than that: it is
// stretched to the screen, and every pixel more is only thrown away.
void chooseScale(jpeg_decompress_struct& cinfo, QSize shownAt)
{
    cinfo.scale_denom = 8;
    cinfo.scale_num = 8;
    for (unsigned n = 1; n < 8; ++n) {
        const qint64 width = (qint64(cinfo.image_width) * n + 7) / 8;
        const qint64 height = (qint64(cinfo.image_height) * n + 7) / 8;
        if (width >= shownAt.width() && height >= shownAt.height()) {
            cinfo.scale_num = n;
            break;
        }
    }
}

// libjpeg's default error_exit ends the process and its messages go to
// stderr: errors jump back here instead, and messages are dropped.
struct JpegErrors
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool incomplete = false;
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    // Data that ends early (the file is cut, or a marker comes before the
    // picture is complete) is only a warning to libjpeg, which pads the
    // picture with grey; such a file is not a picture here. Other warnings
    // (stray bytes between markers, for one) are common in good photos.
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        errors->incomplete = true;
}

void jpegOutputMessage(j_common_ptr) {}

// Adobe's CMYK JPEGs store the inks inverted, so each value is the amount of
// paper showing through; multiplying by K gives RGB.
void cmykRowToRgb(const JSAMPLE* in, QRgb* out, int width)
{
    for (int x = 0; x < width; ++x, in += 4) {
        const int k = in[3];
        out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
    }
}

// Decodes into `out`. Between setjmp and the end only `out` (owned by the
// caller) and plain locals are touched, so a longjmp skips no destructor.
bool decodeJpeg(const unsigned char* data, unsigned long size, QSize shownAt, QImage& out)
{
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jpegErrorExit;
    errors.pub.emit_message = jpegEmitMessage;
    errors.pub.output_message = jpegOutputMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // A backstop for what is refused below: past this libjpeg fails instead
    // of allocating.
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&cinfo, data, size);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // Grayscale and YCbCr pictures come out as RGBX, which is QImage's byte
    // order for Format_RGBX8888.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    chooseScale(cinfo, shownAt);

    // Sizes are settled before jpeg_start_decompress, which allocates.
    jpeg_calc_output_dimensions(&cinfo);
    const int width = int(cinfo.output_width);
    const int height = int(cinfo.output_height);
    if (width <= 0 || height <= 0 || qint64(width) * height * 4 > pictureBudget(shownAt)
        || cinfo.output_components != 4
        || wholePictureCoefficientBytes(cinfo) > kMaxDecoderMemory) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    out = QImage(width, height, cmyk ? QImage::Format_RGB32 : QImage::Format_RGBX8888);
    if (out.isNull()) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // CMYK rows are converted in place: 4 bytes in, 4 bytes out, left to right.
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        JSAMPROW row = out.scanLine(y);
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk)
            cmykRowToRgb(row, reinterpret_cast<QRgb*>(row), width);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return !errors.incomplete;
}

// libpng takes a chunk's length from its header and allocates that much
// before reading the chunk, so a PNG of a few hundred bytes can ask for half a
// gigabyte. A chunk cannot be longer than the bytes after it: such a file is
// cut or forged, and is refused before Qt reads it.
bool pngChunksFit(std::string_view file)
{
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (!file.starts_with(kSignature))
        return true;
    std::size_t at = kSignature.size();
    constexpr std::size_t kFraming = 12;   // length, type, CRC
    while (file.size() - at >= kFraming) {
        const auto* b = reinterpret_cast<const unsigned char*>(file.data() + at);
        const std::uint64_t length = (std::uint64_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        if (length > file.size() - at - kFraming)
            return false;
        if (file.substr(at + 4, 4) == "IEND")
            break;
        at += kFraming + std::size_t(length);
    }
    return true;
}

// Other formats through Qt's readers, refused from their header when the
// picture would not fit the budget; Qt's allocation limit holds the readers
// that cannot tell their size before reading.
QImage decodeOther(std::string_view fileBytes, QSize shownAt)
{
    if (!pngChunksFit(fileBytes))
        return {};
    QBuffer buffer;
    buffer.setData(QByteArray::fromRawData(fileBytes.data(), qsizetype(fileBytes.size())));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const qint64 budget = pictureBudget(shownAt);
    constexpr qint64 kMiB = 1024 * 1024;
    reader.setAllocationLimit(int(std::min<qint64>((budget + kMiB - 1) / kMiB, 1024)));
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() * 4 > budget)
        return {};
    return reader.read();
}

QSize screenPixels()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize() : QSize();
    // No screen to ask: a common one.
    return size.isEmpty() ? QSize(1920, 1080) : size;
}

}  // namespace

QImage decodePicture(std::string_view fileBytes, QSize shownAt)
{
    if (fileBytes.empty())
        return {};
    if (shownAt.isEmpty())
        shownAt = screenPixels();
    const auto* data = reinterpret_cast<const unsigned char*>(fileBytes.data());
    if (fileBytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        QImage image;
        if (!decodeJpeg(data, static_cast<unsigned long>(fileBytes.size()), shownAt, image))
            return {};
        return image;
    }
    return decodeOther(fileBytes, shownAt);
}

PictureBox::PictureBox(std::string_view formName, QWidget* parent) : QWidget(parent)
{
    setFormName(this, formName);
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted below
}

void PictureBox::setPicture(std::string_view fileBytes)
{
    image_ = decodePicture(fileBytes);
    scaled_ = QImage();
    update();
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return;
    // Scaled once per size: a full-screen backdrop is repainted often (the
    // main window above it moves, menus open) and scaling it each time costs.
    const qreal ratio = devicePixelRatioF();
    const QSize target = (QSizeF(size()) * ratio).toSize();
    if (scaled_.size() != target) {
        const QImage::Format format = image_.hasAlphaChannel()
                                          ? QImage::Format_ARGB32_Premultiplied
                                          : QImage::Format_RGB32;
        scaled_ = image_.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(format);
        scaled_.setDevicePixelRatio(ratio);
    }
    painter.drawImage(QPoint(0, 0), scaled_);
}

}  // namespace ui
