/*
 * Turns a text into a QR code picture the page can show without loading anything. libqrencode
 * gives the module grid, each row's dark runs become parts of one SVG path, and the SVG is
 * base64-encoded into a data: address.
 */
#include "join_code.h"

#include <QByteArray>

#include <qrencode.h>

#include <memory>

namespace console {
namespace {

// Scanners want four light modules around the code.
constexpr int kQuietZone = 4;

}  // namespace

std::string qrImage(std::string_view text)
{
    // libqrencode reads a zero-ended string, which a string_view need not be.
    const std::string zeroEnded(text);
    // Version 0 lets libqrencode choose the smallest size that fits; the unique_ptr frees the code
    // on every return.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(zeroEnded.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return {};
    const int width = code->width;
    // The quiet zone is added on both sides: a 21-module code gets a side of 29.
    const int side = width + 2 * kQuietZone;
    // One path of dark runs, row by row: a few hundred bytes where a rectangle
    // per module would take kilobytes.
    std::string path;
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width;) {
            // Bit 0 of each module byte marks it dark.
            if (!(code->data[y * width + x] & 1)) {
                ++x;
                continue;
            }
            int run = 1;
            while (x + run < width && (code->data[y * width + x + run] & 1))
                ++run;
            // Each run becomes a closed rectangle one module high, shifted by the quiet zone: a
            // run of 3 at x=2, y=5 gives M6 9h3v1h-3z.
            for (const std::string& piece : {std::string("M"), std::to_string(x + kQuietZone), std::string(" "),
                                             std::to_string(y + kQuietZone), std::string("h"), std::to_string(run),
                                             std::string("v1h-"), std::to_string(run), std::string("z")})
                path += piece;
            x += run;
        }
    }
    const std::string size = std::to_string(side);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
    svg.append(size).append(" ").append(size).append("\" shape-rendering=\"crispEdges\">");
    svg.append("<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path fill=\"#000\" d=\"");
    svg.append(path).append("\"/></svg>");
    std::string image = "data:image/svg+xml;base64,";
    image += QByteArray::fromStdString(svg).toBase64().toStdString();
    return image;
}

}  // namespace console
