// Label: shows a caption (a GBK text); CR LF starts a new line. Raises no
// event. Reading the caption gives the exact bytes last written; what is
// drawn is cut to 40 lines of kMaxShownLineChars characters (shown_text.h), so
// a notice carrying a 1 MiB name draws in milliseconds.
//
// Left-aligned; one line is centred vertically, while a word-wrapped label
// draws its lines from its top edge.
//
// Public: part of ui's interface, for its users.
#pragma once

#include "text.h"

#include <QLabel>

#include <string_view>

namespace ui {

class Label : public QLabel
{
    Q_OBJECT

public:
    Label(std::string_view formName, std::string_view caption, QWidget* parent);

    const text::Text& caption() const { return caption_; }
    void setCaption(std::string_view caption);
    // Whether `caption` would show whole in the label as it is now (size,
    // font, word wrap): every line as wide as it is and all lines as high.
    bool showsWhole(std::string_view caption) const;

    void setTextColor(const QColor& color);
    void setFontPixelHeight(int pixels);
    // Breaks lines at word boundaries and moves the text to the top edge.
    void setWordWrap(bool on);

private:
    text::Text caption_;
};

}  // namespace ui
