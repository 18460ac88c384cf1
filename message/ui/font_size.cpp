/*
 * Gives a control's font a pixel height of at least 1 and normal weight.
 */
#include "font_size.h"

#include <QFont>
#include <QWidget>

namespace ui {

void setFontPixelHeight(QWidget& control, int pixels)
{
    QFont f = control.font();
    f.setPixelSize(pixels > 0 ? pixels : 1);
    f.setWeight(QFont::Normal);
    control.setFont(f);
}

}  // namespace ui
