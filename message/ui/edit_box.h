// Edit box: a single- or multi-line text box whose content is a GBK text.
//
// The box keeps the exact bytes the program wrote (or appended) and returns
// them unchanged until the user edits it; from then on reading gives what the
// box shows, converted to GBK. Line breaks are CR LF in the text and shown as
// line breaks in a multi-line box, which draws a text written to it with each
// very long line cut (shown_text.h): a 1 MiB line draws in milliseconds.
//
// Text-changed handler: raised exactly once, synchronously, before setText()
// returns, also when the text is unchanged; once per text given to append();
// and after every change the user makes. Qt's own change signals are not used
// for program writes: they skip same-text writes and differ between widgets.
// The handler may write this or other boxes; those writes nest.
//
// What the box shows follows the program's writes a moment later: the text is
// the box's at once, and the widget is brought up to it when the event loop
// next runs (at most about sixty times a second while writes keep coming),
// before the user can type or click into it, and whenever editor() is asked
// for. Laying out a text widget costs far more than the write, and a
// write that decides a buzz (the log line, the count) must not wait for it; a
// burst of writes is shown once.
//
// Public: part of ui's interface, for its users.
#pragma once

#include "text.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

class QColor;
class QCompleter;
class QLineEdit;
class QPlainTextEdit;

namespace ui {

class EditBox : public QWidget
{
    Q_OBJECT

public:
    enum class Lines { Single, Multi };

    EditBox(Lines lines, std::string_view formName, QWidget* parent);
    ~EditBox() override;

    text::Text text() const;
    void setText(std::string_view content);
    // For each text in order: caret to the end, scroll to it, insert; not
    // undoable by the user. One text-changed per text.
    void append(std::string_view piece);
    void append(std::initializer_list<std::string_view> pieces);
    // Shows what every box was written and has not shown, where its interval
    // allows. The loop does this whenever it is about to wait; a pass of the
    // loop that does not wait (processPendingEvents) calls it.
    static void showPendingWrites();

    void onTextChanged(std::function<void()> handler);

    // Settings the forms give.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;
    void setBorder(bool sunken);             // default: sunken border
    void setTextColor(const QColor& color);
    // No background of its own (the parent's shows through) instead of white.
    void setWindowBackground(bool on);
    void setFontPixelHeight(int pixels);      // normal weight, default face
    void setVerticalScrollBar(bool on);       // multi-line boxes only
    // Multi-line boxes: keep only about the last `lines` lines, as a log that
    // runs all night must (0: keep everything). The box shows at most that
    // many; its text may hold an eighth more, dropped in one go, so that an
    // append costs the same however long the box has run.
    void setMaxLines(std::size_t lines);

    // Single-line boxes: a list under the box offering texts to fill in, each
    // shown by its label. It opens on a click into the box, the Down key,
    // while typing, and on showChoices(); picking one writes its value as if
    // the user had typed it. An empty list takes it away.
    struct Choice {
        text::Text label;
        text::Text value;
    };
    void setChoices(const std::vector<Choice>& choices);
    const std::vector<Choice>& choices() const { return choices_; }
    void showChoices();
    // The open list's window, or null: for tests and screenshots.
    QWidget* choiceList() const;

    // The widget that takes typing (a QLineEdit or a QPlainTextEdit), showing
    // what was written, for tests that type as a user would.
    QWidget* editor() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Brings the widget up to written_ (from shownUpTo_ on, or whole).
    void showWrites();
    void scheduleShow();
    void raiseTextChanged();
    // Line breaks as the box shows them: CR LF, a lone CR and a lone LF each
    // make one. `before` is the byte in front of `bytes`, 0 for none.
    static std::size_t countBreaks(std::string_view bytes, char before);
    // Drops the oldest lines once there are too many (setMaxLines).
    void dropOldLines();
    void userEdited();
    // Brings written_ up to what the box shows after the user's edits.
    void takeUserEdits();

    Lines lines_;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* multi_ = nullptr;
    text::Text written_;        // what the program wrote, exact
    bool userChanged_ = false;  // the user edited after the last write
    int programWriting_ = 0;    // Qt signals during our own writes are ignored
    // What the widget still lacks: nothing, the bytes from shownUpTo_ on
    // (appends), or everything (a write replaced the text).
    enum class Unshown { None, Tail, All } unshown_ = Unshown::None;
    std::size_t shownUpTo_ = 0;
    // Unshown writes are shown when the loop is about to wait for more, when
    // nothing else is ready: marking the box costs neither a timer nor a
    // system call, and a log append and the count sit in the path from a Buzz
    // read to the lock going out. A box shown less than kShowIntervalMs ago
    // waits on its own timer for the rest of the interval, so a flooded log is
    // laid out at most about sixty times a second.
    static void hookLoop();
    void showWhenDue();
    bool queued_ = false;   // in the queue that the loop's about-to-wait shows
    QTimer* showTimer_ = nullptr;
    static constexpr qint64 kShowIntervalMs = 16;
    QElapsedTimer lastShown_;
    std::size_t maxLines_ = 0;      // 0: no limit
    std::size_t breaks_ = 0;        // in written_, counted while there is a limit
    std::function<void()> textChanged_;
    std::vector<Choice> choices_;
    QCompleter* completer_ = nullptr;
};

}  // namespace ui
