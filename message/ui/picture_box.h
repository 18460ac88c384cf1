// Picture box: shows an image file's contents stretched to fill the box,
// proportions not kept, over a black background. JPEG is decoded with
// libjpeg, at the smallest of its scales that still covers the screen; other
// formats through Qt's image readers. Empty or undecodable data leaves the
// box black, and so does a picture that would cost more memory than a
// backdrop is worth, checked from its header before decoding: the decoded
// picture at most four screens of 32-bit pixels, libjpeg's own memory (a
// progressive picture's coefficients) at most 32 MB.
//
// Public: part of ui's interface, for its users.
#pragma once

#include "text.h"

#include <QImage>
#include <QWidget>

#include <string_view>

namespace ui {

// The decoded image for a box of at most `shownAt` pixels (empty: the
// primary screen's), or a null image for data that is not a picture or does
// not fit the budget.
QImage decodePicture(std::string_view fileBytes, QSize shownAt = {});

class PictureBox : public QWidget
{
    Q_OBJECT

public:
    PictureBox(std::string_view formName, QWidget* parent);

    void setPicture(std::string_view fileBytes);
    bool hasPicture() const { return !image_.isNull(); }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QImage scaled_;  // image_ at the box's size, made on the first paint at it
};

}  // namespace ui
