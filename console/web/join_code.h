// The QR code of a join address, for the big screen: a contestant scans it
// and the phone opens the contestant's page. Drawn as an SVG picture with
// libqrencode and handed to the page as a data: address, so the page loads
// nothing from anywhere.
//
// Called by BigScreen when the machine's addresses change.
//
// Internal to console/web/ (and its tests).
#pragma once

#include <string>
#include <string_view>

namespace console {

// "data:image/svg+xml;base64,…" of the QR code of `text` (ASCII), with the
// quiet zone a scanner needs; empty when libqrencode cannot encode it.
std::string qrImage(std::string_view text);

}  // namespace console
