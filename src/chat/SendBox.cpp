#include "chat/SendBox.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace korvex::chat {

SendBox::SendBox(QWidget* parent, int limit) : QPlainTextEdit(parent), m_limit(limit) {
    // Tab walks on to the window's other controls (voice, cams, buttons) as in any form; Ctrl+Tab types a
    // tab.
    setTabChangesFocus(true);
    counter = new QLabel(parent);
    counter->setObjectName("SendCounter");
    counter->setToolTip(QStringLiteral("A message holds at most %1 characters.").arg(limit));
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { m_lastChangeEnd = position + added; });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_enforcing) m_refused = false; // a new edit: say only what it lost
        enforce();
        updateCounter();
    });
    updateCounter();
}

int SendBox::used() const {
    // The document counts one paragraph separator more than the text has.
    return document()->characterCount() - 1;
}

int SendBox::room() const {
    const QTextCursor c = textCursor();
    return m_limit - used() + (c.selectionEnd() - c.selectionStart());
}

void SendBox::insertText(const QString& text) {
    const QString fitting = cutTypedText(text, std::max(room(), 0));
    if (!fitting.isEmpty()) insertPlainText(fitting);
    if (fitting.size() < text.size()) refuse();
}

void SendBox::appendText(const QString& text) {
    moveCursor(QTextCursor::End);
    insertText(text);
    moveCursor(QTextCursor::End);
}

void SendBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier) {
        insertText(QStringLiteral("\t"));
        event->accept();
        return;
    }
    const QString text = event->text();
    const bool inserts = !text.isEmpty() && (text[0].isPrint() || text[0] == '\t' || text[0] == '\r') &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (inserts && room() < text.size()) {
        refuse();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void SendBox::insertFromMimeData(const QMimeData* source) {
    // Only what fits is ever put into the document: a paste of 100,000 characters lays out 255.
    if (source && source->hasText()) insertText(source->text());
}

void SendBox::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (!commit.isEmpty() && room() < commit.size()) {
        QInputMethodEvent cut(event->preeditString(), event->attributes());
        cut.setCommitString(cutTypedText(commit, std::max(room(), 0)), event->replacementStart(),
                            event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&cut);
        refuse();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void SendBox::enforce() {
    const int over = used() - m_limit;
    if (over <= 0 || m_enforcing) return;
    // Cut from the end of what was just inserted, so that the text already there stays.
    m_enforcing = true;
    const int end = std::clamp(m_lastChangeEnd, over, used());
    QTextCursor c(document());
    c.setPosition(end - over);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    m_enforcing = false;
    refuse();
}

void SendBox::refuse() {
    m_refused = true;
    updateCounter();
}

void SendBox::updateCounter() {
    const int typed = used();
    QString text = QStringLiteral("%1/%2").arg(typed).arg(m_limit);
    if (m_refused)
        text += QStringLiteral(": the rest was not taken, a message holds %1 characters").arg(m_limit);
    else if (typed >= m_limit)
        text += QStringLiteral(": a message holds no more");
    counter->setText(text);
    // A style sheet is set only when the state changes: setting one re-polishes the label.
    if (const bool red = m_refused || typed >= m_limit; red != m_counterRed) {
        m_counterRed = red;
        counter->setStyleSheet(red ? QStringLiteral("color: #C00000;") : QString());
    }
}

} // namespace korvex::chat
