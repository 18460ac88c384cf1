// Push button with a GBK caption. The click handler runs when the user clicks
// it while enabled (and through Window's Enter rule for a default push
// button); a disabled button raises nothing. click() from code behaves the
// same way, for tests.
//
// A button can act at the press instead (onPress): where the moment of the
// press is what counts, as for a buzz, the release must not add the time the
// finger rests on the button.
//
// Public: part of ui's interface, for its users.
#pragma once

#include "text.h"

#include <QPushButton>

#include <functional>
#include <string_view>

namespace ui {

class Button : public QPushButton
{
    Q_OBJECT

public:
    Button(std::string_view formName, std::string_view caption, QWidget* parent);
    ~Button() override;

    const text::Text& caption() const { return caption_; }
    void setCaption(std::string_view caption);

    void onClick(std::function<void()> handler);

    // Raised once per press, at its start, while the button is enabled: the
    // left mouse button going down on it (a touch's start arrives as one),
    // Space going down while it has the focus, Enter through Window's rule,
    // and click() from code. A key's auto-repeat, the release, and the
    // pointer sliding off and back on while held raise nothing more; the
    // Space that pressed it stays swallowed until it is let go, wherever the
    // focus went meanwhile (disabling the button moves the focus on).
    void onPress(std::function<void()> handler);
    bool actsOnPress() const { return bool(pressed_); }

    // The "disabled" property of the forms: 1 greys the button and it ignores
    // mouse and keyboard.
    bool disabled() const { return !isEnabled(); }
    void setDisabledState(bool disabled) { setEnabled(!disabled); }

    // A default push button is the one Enter clicks (Window::setEnterClicksDefault).
    void setDefaultPush(bool on);
    bool isDefaultPush() const { return defaultPush_; }
    // Order of creation among all buttons: the form's order, which stacking
    // changes (raise, lower) leave alone.
    quint64 formOrder() const { return formOrder_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class Event, class Base>
    void pressFirst(Event* event, Base base);
    void swallowHeldKey(int key);

    text::Text caption_;
    bool defaultPush_ = false;
    quint64 formOrder_ = 0;
    bool sliding_ = false;    // inside a mouse move, whose re-press is not a press
    bool handled_ = false;    // the press handler already ran for this press
    int heldKey_ = 0;         // the key that pressed the button, until its release
    std::function<void()> clicked_;
    std::function<void()> pressed_;
};

}  // namespace ui
