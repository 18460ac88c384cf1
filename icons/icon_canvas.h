// What the programs' icons share: a square picture with a transparent
// background, drawn with shapes on a 256-unit canvas scaled to the size asked
// for, so every size shows the same picture; and the soft shadow each icon's
// object stands on. Used by console_icon.cpp and buzzer_icon.cpp.
//
// Internal to icons/: used by its own files and tests only.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;

// A size x size picture; `draw` paints on the 256-unit canvas (antialiased,
// no outline pen). Nothing is drawn for a size of 0 or less.
QImage paintIcon(int size, const std::function<void(QPainter&)>& draw);

// A shadow filling `ellipse`, darkest (`alpha`) at `centre` and fading out
// at `radius`.
void drawShadow(QPainter& p, QPointF centre, qreal radius, int alpha, const QRectF& ellipse);
