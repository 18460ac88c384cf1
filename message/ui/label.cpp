#include "label.h"

#include "font_size.h"
#include "form_name.h"
#include "shown_text.h"

#include <QFontMetrics>
#include <QPalette>

namespace ui {
namespace {

constexpr std::size_t kMaxLabelLines = 40;

// CR LF, and a lone CR or LF, each start a new line. A label is small: a few
// dozen lines of a screen's width are more than it can show.
QString shownText(std::string_view caption)
{
    return shownLines(caption, kMaxShownLineChars, kMaxLabelLines);
}

}  // namespace

Label::Label(std::string_view formName, std::string_view caption, QWidget* parent)
    : QLabel(parent)
{
    setFormName(this, formName);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setCaption(caption);
}

void Label::setCaption(std::string_view caption)
{
    caption_.assign(caption);
    setText(shownText(caption_));
}

bool Label::showsWhole(std::string_view caption) const
{
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int flags = Qt::AlignLeft | Qt::AlignTop | (wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = QFontMetrics(font()).boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                                           flags, shownText(caption));
    return needed.width() <= room.width() && needed.height() <= room.height();
}

void Label::setTextColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void Label::setFontPixelHeight(int pixels) { ui::setFontPixelHeight(*this, pixels); }

void Label::setWordWrap(bool on)
{
    QLabel::setWordWrap(on);
    setAlignment(Qt::AlignLeft | (on ? Qt::AlignTop : Qt::AlignVCenter));
}

}  // namespace ui
