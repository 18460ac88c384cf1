/*
 * Shows a non-modal window listing the latest posted lines. post() appends a line, drops the
 * oldest beyond keep_, rebuilds the label text from all kept lines, and, only when the window is
 * hidden, sizes, places and shows it. hideEvent() empties the list and label when the hide is not
 * spontaneous, so the next post() starts a fresh list.
 */
#include "notice_window.h"

#include "gbk.h"
#include "message_box.h"
#include "shown_text.h"

#include <QDialogButtonBox>
#include <QHideEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {
namespace {

// Only the stop, question and warning codes get their own pixmap; information and any other code
// get the information pixmap.
QStyle::StandardPixmap iconOf(int flags)
{
    switch (flags & 0xF0) {
    case kIconStop: return QStyle::SP_MessageBoxCritical;
    case kIconQuestion: return QStyle::SP_MessageBoxQuestion;
    case kIconWarning: return QStyle::SP_MessageBoxWarning;
    default: return QStyle::SP_MessageBoxInformation;
    }
}

}  // namespace

// A keep of 0 becomes 1, so post() always leaves the newest line listed.
NoticeWindow::NoticeWindow(std::string_view title, int iconFlags, std::size_t keep, QWidget* owner)
    : QDialog(owner), keep_(keep > 0 ? keep : 1), text_(new QLabel(this))
{
    setWindowTitle(gbk::toQString(title));
    setModal(false);
    setWindowModality(Qt::NonModal);
    // Appearing must not take the keyboard from whatever the user is typing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Putting it away is never the program's last window closing.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* icon = new QLabel(this);
    // With no icon code the label gets no pixmap.
    if (iconFlags & 0xF0) {
        const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon->setPixmap(style()->standardIcon(iconOf(iconFlags), nullptr, this).pixmap(side, side));
    }
    icon->setAlignment(Qt::AlignTop);
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral(u"确定"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(text_, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(buttons);
    // The window follows its contents' size hint, so it grows and shrinks as lines are added.
    column->setSizeConstraint(QLayout::SetFixedSize);
}

void NoticeWindow::post(std::string_view line)
{
    lines_.emplace_back(line);
    while (lines_.size() > keep_)
        lines_.pop_front();
    QString shown;
    for (const text::Text& l : lines_) {
        if (!shown.isEmpty())
            shown += QLatin1Char('\n');
        shown += shownOneLine(l);
    }
    text_->setText(shown);
    // A window already shown is neither moved nor resized, so a place the user chose is kept.
    if (!isVisible()) {
        adjustSize();
        placeBesideOwner();
        show();
    }
}

// Beside the owner, not over it, so its buttons stay in reach; against the
// screen's right edge when there is no room beside it.
void NoticeWindow::placeBesideOwner()
{
    QWidget* owner = parentWidget();
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize size = frameGeometry().size();
    int x = room.right() - size.width();
    int y = room.top();
    if (owner && owner->isVisible()) {
        const QRect o = owner->frameGeometry();
        y = std::max(room.top(), o.top());
        // With room 0..1919 and a 300-wide window, an owner ending at 1500 puts it at x 1501; one
        // ending at 1700 leaves it at 1619.
        if (o.right() + size.width() <= room.right())
            x = o.right() + 1;
    }
    move(std::max(room.left(), x), y);
}

void NoticeWindow::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Put away by the user, not hidden along with a minimised owner.
    if (event->spontaneous())
        return;
    lines_.clear();
    text_->clear();
}

}  // namespace ui
