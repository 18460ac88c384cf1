/*
 * Paints icons on a 256-unit canvas. paintIcon makes a transparent square image, scales a painter
 * to it and passes that painter to the drawing callback. drawShadow fills an ellipse with a black
 * radial gradient that fades out.
 */
#include "icon_canvas.h"

#include <QPainter>
#include <QRadialGradient>

QImage paintIcon(int size, const std::function<void(QPainter&)>& draw)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (size <= 0)
        return image;

    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // At size 64, one canvas unit is 0.25 pixels.
        p.scale(size / 256.0, size / 256.0);
        p.setPen(Qt::NoPen);
        draw(p);
    }
    return image;
}

void drawShadow(QPainter& p, QPointF centre, qreal radius, int alpha, const QRectF& ellipse)
{
    QRadialGradient shadow(centre, radius);
    shadow.setColorAt(0.0, QColor(0, 0, 0, alpha));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setBrush(shadow);
    p.drawEllipse(ellipse);
}
