#include "group_box.h"

#include "form_name.h"
#include "gbk.h"

#include <QPainter>

namespace ui {
namespace {
constexpr int kCaptionIndent = 8;   // from the frame's left edge to the caption
constexpr int kCaptionPadding = 2;  // gap in the line on each side of the caption
}  // namespace

GroupBox::GroupBox(std::string_view formName, std::string_view caption, QWidget* parent)
    : QGroupBox(parent)
{
    setFormName(this, formName);
    setTitle(gbk::toQString(caption));
}

QRect GroupBox::frameRect() const
{
    const int top = fontMetrics().height() / 2;
    return QRect(0, top, width(), height() - top);
}

void GroupBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect frame = frameRect();
    // An etched line: dark, with a light one beside it.
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.adjusted(1, 1, -1, -1));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame.adjusted(0, 0, -2, -2));

    const QFontMetrics fm = fontMetrics();
    const QRect caption(kCaptionIndent, 0, fm.horizontalAdvance(title()) + 2 * kCaptionPadding,
                        fm.height());
    p.fillRect(caption, palette().brush(QPalette::Window));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(caption, Qt::AlignCenter, title());
}

}  // namespace ui
