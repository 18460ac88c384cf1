#include "busy_hold.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>

namespace ui {
namespace {

int holds = 0;

// Input that comes from the user (spontaneous), as opposed to what the
// program sends itself.
bool isUserInput(const QEvent* event)
{
    if (!event->spontaneous())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

class InputDropper : public QObject
{
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (!isUserInput(event))
            return false;
        // A close request refused, so nothing closes; other input just goes.
        if (event->type() == QEvent::Close)
            event->ignore();
        return true;
    }
};

}  // namespace

BusyHold::BusyHold() : filter_(new InputDropper)
{
    ++holds;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(filter_);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyHold::~BusyHold()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::restoreOverrideCursor();
    delete filter_;   // removes itself from the application
    --holds;
}

bool BusyHold::active() { return holds > 0; }

}  // namespace ui
