// Notice window: tells whoever sits at the program what happened lately,
// without holding anything up.
//
// Where a message box stops the program's windows until it is answered, a
// notice window is modal to nothing: post() adds a line and returns at once,
// the window appears beside its owner without taking the keyboard focus, and
// every window keeps taking clicks and keys. It lists the latest lines, oldest
// first, up to a fixed number (older ones give way, so a flood of notices
// costs no more than a few); OK, Enter, Esc or the close box put it away and
// clear the list, and the next post() shows it again.
//
// Lines are kept as the exact bytes given; each is drawn on one line, cut as
// shown_text.h says.
//
// Public: part of ui's interface, for its users.
#pragma once

#include "text.h"

#include <QDialog>

#include <cstddef>
#include <deque>
#include <string_view>

class QLabel;

namespace ui {

class NoticeWindow : public QDialog
{
    Q_OBJECT

public:
    // `iconFlags`: an icon code of message_box.h (kIconStop, …) or 0.
    // `owner`: the window it belongs to and appears beside; it dies with it.
    NoticeWindow(std::string_view title, int iconFlags, std::size_t keep, QWidget* owner);

    void post(std::string_view line);

    // The lines listed now, oldest first, exact.
    const std::deque<text::Text>& lines() const { return lines_; }
    std::size_t keep() const { return keep_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void placeBesideOwner();

    std::size_t keep_;
    std::deque<text::Text> lines_;
    QLabel* text_;
};

}  // namespace ui
