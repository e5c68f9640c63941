#pragma once

#include "chat/MessageFormat.h"

#include <QPlainTextEdit>

class QLabel;

namespace korvex::chat {

// The typing box of the message and room windows. It holds at most limit() characters (a line break counts as
// one), so what it shows is what goes out: a key at the limit, a paste or a drop takes only what fits, and
// the counter beside the box tells how much is used and says when text was not taken. An edit costs the same
// however much the box holds: nothing here reads or converts the whole text.
class SendBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SendBox(QWidget* parent = nullptr, int limit = kMaxMessageChars);

    int limit() const { return m_limit; }
    // Characters in the box.
    int used() const;
    // Appends text at the end (smiley codes, keys typed while the box had no focus), as much as fits; the
    // caret goes to the end.
    void appendText(const QString& text);
    // Inserts text at the caret, as much as fits.
    void insertText(const QString& text);
    // True when the last edit lost text to the limit (until the next edit).
    bool textRefused() const { return m_refused; }

    // "12/255"; at the limit it turns red and says whether text was left out. The window places it.
    QLabel* counter;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // Characters that fit at the caret, the selection being replaced.
    int room() const;
    // After an edit that bypassed the checks (text set by the program, undo): cuts what passed the limit.
    void enforce();
    void refuse();
    void updateCounter();

    int m_limit;
    bool m_refused = false;
    bool m_enforcing = false;
    bool m_counterRed = false;
    int m_lastChangeEnd = -1; // where the last insertion ended
};

} // namespace korvex::chat
