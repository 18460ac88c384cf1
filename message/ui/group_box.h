// Group box: a framed panel with a GBK caption. Its children are placed from
// the group box's own top-left corner.
//
// The frame line runs at the middle of the caption's height, the caption
// drawn over a gap in it, so controls placed a little below the top edge (as
// the forms place them) lie inside the frame whatever the style does.
//
// Public: part of ui's interface, for its users.
#pragma once

#include <QGroupBox>

#include <string_view>

namespace ui {

class GroupBox : public QGroupBox
{
    Q_OBJECT

public:
    GroupBox(std::string_view formName, std::string_view caption, QWidget* parent);

    // Where the frame line is drawn: its top at the middle of the caption.
    QRect frameRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui
