// The one way the forms size a control's font: a pixel height in the default
// face at normal weight. Called by the controls that offer a font size
// (Label, EditBox).
//
// Internal to message/ui/: used by its own files and tests only.
#pragma once

class QWidget;

namespace ui {

// Heights below 1 pixel give 1 pixel.
void setFontPixelHeight(QWidget& control, int pixels);

}  // namespace ui
