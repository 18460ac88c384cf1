/*
 * Builds the backdrop window: a frameless, black, screen-centred window whose controls come from
 * kBackdropLayout. The picture and credits are then looked up by their layout names, and the
 * credits are styled green on black.
 */
#include "backdrop_form.h"

#include "backdrop_layout.h"
#include "form_builder.h"
#include "form_name.h"
#include "label.h"
#include "picture_box.h"

#include <QColor>
#include <QPalette>

namespace buzzer {

namespace {

void paintBlack(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    // Without this, the palette's Window colour is not painted behind the widget.
    widget->setAutoFillBackground(true);
}

}  // namespace

BackdropForm::BackdropForm()
    : ui::Window("背景窗口", Frame::None, 322, 273)
{
    setTitle("");
    paintBlack(this);
    centreOnScreen();

    ui::buildControls(*this, kBackdropLayout);
    picture = ui::findControl<ui::PictureBox>(*this, "图片框1");
    credits = ui::findControl<ui::Label>(*this, "标签1");

    credits->setTextColor(QColor(0, 255, 0));
    credits->setFontPixelHeight(35);
    credits->setWordWrap(true);
    paintBlack(credits);
    // Earlier controls lie above later ones: the picture covers the credits.
    credits->lower();
}

}  // namespace buzzer
