#include "edit_box.h"

#include "font_size.h"
#include "form_name.h"
#include "gbk.h"
#include "shown_text.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QCompleter>
#include <QStandardItemModel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <limits>

namespace ui {
namespace {

// The boxes with writes to show, in the order they were written; GUI thread only.
std::vector<EditBox*>& queuedBoxes()
{
    static std::vector<EditBox*> boxes;
    return boxes;
}

// Reverses the multi-line display: line breaks are CR LF in a text.
text::Text fromMultiLine(QString shown)
{
    shown.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return gbk::fromQString(shown);
}

}  // namespace

EditBox::EditBox(Lines lines, std::string_view formName, QWidget* parent)
    : QWidget(parent), lines_(lines)
{
    setFormName(this, formName);
    QWidget* child = nullptr;
    if (lines_ == Lines::Single) {
        line_ = new QLineEdit(this);
        // The box has no length limit; QLineEdit's default is 32767.
        line_->setMaxLength(std::numeric_limits<int>::max());
        connect(line_, &QLineEdit::textEdited, this, [this] { userEdited(); });
        child = line_;
    } else {
        multi_ = new QPlainTextEdit(this);
        multi_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        multi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        multi_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        connect(multi_, &QPlainTextEdit::textChanged, this, [this] {
            if (programWriting_ == 0)
                userEdited();
        });
        child = multi_;
    }
    child->setGeometry(rect());
    child->installEventFilter(this);
    if (multi_)
        multi_->viewport()->installEventFilter(this);
    setFocusProxy(child);
    setFocusPolicy(child->focusPolicy());
    setBorder(true);
    showTimer_ = new QTimer(this);
    showTimer_->setSingleShot(true);
    connect(showTimer_, &QTimer::timeout, this, &EditBox::showWrites);
    hookLoop();
}

EditBox::~EditBox()
{
    if (queued_) {
        auto& boxes = queuedBoxes();
        boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
    }
}

void EditBox::hookLoop()
{
    // Once per loop: a program (or a test) that makes its application again
    // gets a new one.
    static QPointer<QAbstractEventDispatcher> hooked;
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    if (!loop || loop == hooked)
        return;
    hooked = loop;
    connect(loop, &QAbstractEventDispatcher::aboutToBlock, loop, &EditBox::showPendingWrites);
}

void EditBox::showPendingWrites()
{
    // Taken out first: showing runs Qt's code, which may write a box again
    // (it queues anew) or, through some handler, delete one (skipped).
    std::vector<EditBox*>& queued = queuedBoxes();
    if (queued.empty())
        return;
    std::vector<QPointer<EditBox>> boxes(queued.begin(), queued.end());
    for (EditBox* box : queued)
        box->queued_ = false;
    queued.clear();   // keeps its room, so that marking a box never allocates
    for (const QPointer<EditBox>& box : boxes) {
        if (box)
            box->showWhenDue();
    }
}

void EditBox::showWhenDue()
{
    if (unshown_ == Unshown::None || showTimer_->isActive())
        return;
    const qint64 sinceShown = lastShown_.isValid() ? lastShown_.elapsed() : kShowIntervalMs;
    if (sinceShown >= kShowIntervalMs)
        showWrites();
    else
        showTimer_->start(int(kShowIntervalMs - sinceShown));
}

text::Text EditBox::text() const
{
    if (!userChanged_)
        return written_;
    if (line_)
        return gbk::fromQString(line_->text());
    return fromMultiLine(multi_->toPlainText());
}

void EditBox::setText(std::string_view content)
{
    written_.assign(content);
    userChanged_ = false;
    unshown_ = Unshown::All;
    if (maxLines_ > 0) {
        breaks_ = countBreaks(written_, 0);
        dropOldLines();
    }
    scheduleShow();
    raiseTextChanged();
}

void EditBox::append(std::string_view piece)
{
    takeUserEdits();
    if (unshown_ == Unshown::None) {
        unshown_ = Unshown::Tail;
        shownUpTo_ = written_.size();
    }
    if (maxLines_ > 0)
        breaks_ += countBreaks(piece, written_.empty() ? 0 : written_.back());
    written_.append(piece);
    if (maxLines_ > 0)
        dropOldLines();
    scheduleShow();
    raiseTextChanged();
}

std::size_t EditBox::countBreaks(std::string_view bytes, char before)
{
    std::size_t n = 0;
    for (const char c : bytes) {
        if (c == '\r' || (c == '\n' && before != '\r'))
            ++n;
        before = c;
    }
    return n;
}

void EditBox::setMaxLines(std::size_t lines)
{
    maxLines_ = multi_ ? lines : 0;
    if (!multi_)
        return;
    multi_->setMaximumBlockCount(static_cast<int>(std::min<std::size_t>(lines, INT_MAX)));
    takeUserEdits();
    breaks_ = countBreaks(written_, 0);
    dropOldLines();
}

void EditBox::dropOldLines()
{
    const std::size_t lines = breaks_ + 1;
    if (lines <= maxLines_ + maxLines_ / 8)
        return;
    // Past the first (lines - maxLines_) breaks; a CR LF goes whole.
    std::size_t skip = lines - maxLines_;
    std::size_t at = 0;
    char before = 0;
    while (skip > 0 && at < written_.size()) {
        const char c = written_[at++];
        if (c == '\r' || (c == '\n' && before != '\r'))
            --skip;
        before = c;
    }
    if (before == '\r' && at < written_.size() && written_[at] == '\n')
        ++at;
    written_.erase(0, at);
    breaks_ = maxLines_ - 1;
    // The widget drops its own top lines (its block limit); only a tail that
    // was never shown and is now partly gone must be shown afresh.
    if (unshown_ == Unshown::Tail) {
        if (shownUpTo_ >= at)
            shownUpTo_ -= at;
        else
            unshown_ = Unshown::All;
    }
}

void EditBox::scheduleShow()
{
    // Once per burst. Writes that keep coming (a flooded log) are shown at
    // most about sixty times a second, so laying out and painting them leaves
    // the loop free for the host's clicks.
    if (queued_)
        return;
    queued_ = true;
    queuedBoxes().push_back(this);
}

void EditBox::showWrites()
{
    if (unshown_ == Unshown::None)
        return;
    const Unshown what = unshown_;
    unshown_ = Unshown::None;
    lastShown_.start();
    ++programWriting_;
    if (line_) {
        // A single-line box is short: show it whole, each CR and LF as a
        // space (the box still holds the bytes). setText also clears the
        // undo history, so a program write cannot be undone.
        line_->setText(shownOneLine(written_, kUncut));
        if (what == Unshown::Tail)
            line_->end(false);
    } else if (what == Unshown::All) {
        // With undo off the document also forgets its undo history, so the
        // user cannot take the program's write back.
        QTextDocument* doc = multi_->document();
        doc->setUndoRedoEnabled(false);
        // Drawn with long lines cut; text() still gives every byte.
        multi_->setPlainText(shownLines(written_));
        doc->setUndoRedoEnabled(true);
        multi_->moveCursor(QTextCursor::End);
    } else {
        std::string_view tail = std::string_view(written_).substr(shownUpTo_);
        // A CR LF split at the shown end is already on screen as a break.
        if (!tail.empty() && tail.front() == '\n' && shownUpTo_ > 0 && written_[shownUpTo_ - 1] == '\r')
            tail.remove_prefix(1);
        QTextDocument* doc = multi_->document();
        doc->setUndoRedoEnabled(false);
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        multi_->setTextCursor(cursor);
        // Whole: the tail may start inside a line, where no cut could count.
        multi_->insertPlainText(shownLines(tail, kUncut));
        doc->setUndoRedoEnabled(true);
        multi_->ensureCursorVisible();
    }
    --programWriting_;
}

void EditBox::append(std::initializer_list<std::string_view> pieces)
{
    for (std::string_view piece : pieces)
        append(piece);
}

void EditBox::onTextChanged(std::function<void()> handler) { textChanged_ = std::move(handler); }

void EditBox::raiseTextChanged()
{
    // A copy: the handler may replace itself while it runs.
    if (auto handler = textChanged_)
        handler();
}

void EditBox::userEdited()
{
    userChanged_ = true;
    raiseTextChanged();
}

void EditBox::takeUserEdits()
{
    if (!userChanged_)
        return;
    showWrites();
    written_ = text();
    userChanged_ = false;
    if (maxLines_ > 0)
        breaks_ = countBreaks(written_, 0);
}

void EditBox::setReadOnly(bool readOnly)
{
    if (line_)
        line_->setReadOnly(readOnly);
    else
        multi_->setReadOnly(readOnly);
}

bool EditBox::isReadOnly() const { return line_ ? line_->isReadOnly() : multi_->isReadOnly(); }

void EditBox::setBorder(bool sunken)
{
    if (line_) {
        line_->setFrame(sunken);
    } else {
        multi_->setFrameStyle(sunken ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame);
    }
}

void EditBox::setTextColor(const QColor& color)
{
    QWidget* e = editor();
    QPalette p = e->palette();
    p.setColor(QPalette::Text, color);
    e->setPalette(p);
}

void EditBox::setWindowBackground(bool on)
{
    // No background of its own, so whatever lies behind shows: the window,
    // or a group box that paints its panel differently.
    QWidget* e = editor();
    QPalette p = e->palette();
    const QPalette standard = QApplication::palette(e);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, on ? QColor(Qt::transparent) : standard.color(group, QPalette::Base));
    e->setPalette(p);
    if (multi_)
        multi_->viewport()->setAutoFillBackground(!on);
}

void EditBox::setFontPixelHeight(int pixels) { ui::setFontPixelHeight(*this, pixels); }

void EditBox::setVerticalScrollBar(bool on)
{
    if (multi_)
        multi_->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void EditBox::setChoices(const std::vector<Choice>& choices)
{
    if (!line_)
        return;
    choices_ = choices;
    if (choices_.empty()) {
        line_->setCompleter(nullptr);
        delete completer_;
        completer_ = nullptr;
        return;
    }
    auto* model = new QStandardItemModel(int(choices_.size()), 1, this);
    int widest = 0;
    const QFontMetrics metrics(line_->font());
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        auto* item = new QStandardItem(gbk::toQString(choices_[i].label));
        item->setData(gbk::toQString(choices_[i].value), Qt::UserRole);
        item->setEditable(false);
        model->setItem(int(i), 0, item);
        widest = std::max(widest, metrics.horizontalAdvance(item->text()));
    }
    if (!completer_) {
        completer_ = new QCompleter(this);
        completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        completer_->setCompletionRole(Qt::UserRole);
        line_->setCompleter(completer_);
        // The line edit writes the picked value itself; the box then takes
        // it as the user's edit.
        const auto taken = [this] {
            if (gbk::fromQString(line_->text()) != text())
                userEdited();
        };
        connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this, taken);
        connect(completer_, qOverload<const QModelIndex&>(&QCompleter::highlighted), this, taken);
    }
    QAbstractItemModel* old = completer_->model();
    completer_->setModel(model);
    if (old && old != model)
        old->deleteLater();
    // Every label shows whole: the list is as wide as its widest row.
    QAbstractItemView* popup = completer_->popup();
    popup->setMinimumWidth(widest + 2 * popup->frameWidth()
                           + popup->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16);
}

void EditBox::showChoices()
{
    if (!completer_)
        return;
    showWrites();
    completer_->setCompletionPrefix(QString());
    completer_->complete();
}

QWidget* EditBox::choiceList() const
{
    return completer_ && completer_->popup()->isVisible() ? completer_->popup() : nullptr;
}

QWidget* EditBox::editor() const
{
    const_cast<EditBox*>(this)->showWrites();
    if (line_)
        return line_;
    return multi_;
}

bool EditBox::eventFilter(QObject* watched, QEvent* event)
{
    // The user must never type into, or select from, text the box has not
    // shown yet.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        showWrites();
        if (completer_ && watched == line_)
            showChoices();
        break;
    case QEvent::FocusIn:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
        showWrites();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void EditBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    editor()->setGeometry(rect());
}

}  // namespace ui
