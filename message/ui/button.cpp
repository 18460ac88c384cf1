#include "button.h"

#include "form_name.h"
#include "gbk.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace ui {
namespace {

quint64 nextFormOrder = 0;

// The keys that press a focused button (Space; Select on some keyboards).
bool isButtonPressKey(int key) { return key == Qt::Key_Space || key == Qt::Key_Select; }

}  // namespace

Button::Button(std::string_view formName, std::string_view caption, QWidget* parent)
    : QPushButton(parent), formOrder_(++nextFormOrder)
{
    setFormName(this, formName);
    // Enter is Window's business (its default push rule), not the button's.
    setAutoDefault(false);
    setDefault(false);
    setCaption(caption);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (pressed_)
            return;   // it acted at the press
        if (auto handler = clicked_)  // a copy: the handler may replace itself
            handler();
    });
    // Qt raises pressed for a mouse press, Space, click() and a held pointer
    // sliding back onto the button; the first two are handled before Qt sees
    // them (pressFirst), the last is not a new press.
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (sliding_ || handled_)
            return;
        if (auto handler = pressed_)
            handler();
    });
}

Button::~Button()
{
    if (heldKey_ != 0)
        qApp->removeEventFilter(this);
}

void Button::setCaption(std::string_view caption)
{
    caption_.assign(caption);
    setText(gbk::toQString(caption_));
}

void Button::onClick(std::function<void()> handler) { clicked_ = std::move(handler); }

void Button::onPress(std::function<void()> handler) { pressed_ = std::move(handler); }

void Button::setDefaultPush(bool on) { defaultPush_ = on; }

// The handler runs before Qt draws the button down: drawing takes longer
// than the handler's work (a buzz's send), and the press is what counts.
// Then, if the button is still enabled, Qt's own press (the look, and the
// release that goes with it); a disabled one has nothing left to show.
template <class Event, class Base>
void Button::pressFirst(Event* event, Base base)
{
    QPointer<Button> alive(this);
    if (auto handler = pressed_)
        handler();
    if (!alive)
        return;
    if (!isEnabled()) {
        event->accept();
        return;
    }
    handled_ = true;
    base(event);
    if (alive)
        handled_ = false;
}

void Button::mousePressEvent(QMouseEvent* event)
{
    if (pressed_ && event->button() == Qt::LeftButton && hitButton(event->position().toPoint()))
        pressFirst(event, [this](QMouseEvent* e) { QPushButton::mousePressEvent(e); });
    else
        QPushButton::mousePressEvent(event);
}

void Button::mouseMoveEvent(QMouseEvent* event)
{
    sliding_ = true;
    QPushButton::mouseMoveEvent(event);
    sliding_ = false;
}

void Button::keyPressEvent(QKeyEvent* event)
{
    if (!pressed_ || !isButtonPressKey(event->key()) || event->isAutoRepeat()) {
        QPushButton::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    QPointer<Button> alive(this);
    pressFirst(event, [this](QKeyEvent* e) { QPushButton::keyPressEvent(e); });
    if (alive)
        swallowHeldKey(key);
}

// The press handler usually disables the button, which hands the focus to
// the next control: the key's repeats must not type into it, nor its release
// click it.
void Button::swallowHeldKey(int key)
{
    if (heldKey_ == 0)
        qApp->installEventFilter(this);
    heldKey_ = key;
}

bool Button::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (heldKey_ == 0 || (type != QEvent::KeyPress && type != QEvent::KeyRelease))
        return QPushButton::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != heldKey_)
        return false;
    if (key->isAutoRepeat())
        return true;
    // The key let go, or pressed anew after a release this program never saw
    // (the window lost the keyboard meanwhile): the hold is over.
    heldKey_ = 0;
    qApp->removeEventFilter(this);
    // Its release on the button itself lifts the button, as ever.
    return type == QEvent::KeyRelease && watched != this;
}

}  // namespace ui
