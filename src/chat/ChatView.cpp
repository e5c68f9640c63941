#include "chat/ChatView.h"

#include "session/ClientContext.h"

#include <QImage>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QWheelEvent>

namespace korvex::chat {

QByteArray codePageOfCharset(int charset) {
    switch (charset) {
    case 161:
        return "windows-1253";
    case 162:
        return "windows-1254";
    case 163:
        return "windows-1258";
    case 177:
        return "windows-1255";
    case 178:
        return "windows-1256";
    case 186:
        return "windows-1257";
    case 204:
        return "windows-1251";
    case 222:
        return "windows-874";
    case 238:
        return "windows-1250";
    case 136:
        return "Big5";
    case 255:
        return "IBM437";
    default:
        return {};
    }
}

QString decodeWithCharset(const QByteArray& bytes, int charset) {
    const QByteArray cp = codePageOfCharset(charset);
    if (!cp.isEmpty()) {
        QStringDecoder decoder(cp.constData());
        if (decoder.isValid()) return decoder.decode(bytes);
    }
    return session::fromAnsi(bytes);
}

ChatView::ChatView(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    document()->setUndoRedoEnabled(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == verticalScrollBar()->minimum() && verticalScrollBar()->maximum() > 0) emit scrolledToTop();
    });
}

void ChatView::addBlock(const QByteArray& lineHtml, bool earlier) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!m_empty) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertHtml(decodeWithCharset(lineHtml, m_charset));
    if (earlier) {
        // Earlier lines sit on a shaded band, so the conversation of today starts where the band ends.
        QTextBlockFormat band;
        band.setBackground(QColor(0, 0, 0, 18));
        cursor.mergeBlockFormat(band);
        cursor.block().setUserState(kEarlierState);
    }
    m_empty = false;
}

void ChatView::appendLine(const QByteArray& lineHtml) {
    addBlock(lineHtml, false);
    m_lines.append(lineHtml);
    if (document()->blockCount() > kMaxLines) {
        QTextCursor first(document()->firstBlock());
        first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        first.removeSelectedText();
        if (!m_earlier.isEmpty())
            m_earlier.removeFirst();
        else if (!m_lines.isEmpty())
            m_lines.removeFirst();
    }
    scrollToBottom();
}

void ChatView::showLines(const QList<QByteArray>& lines) {
    m_lines = lines.mid(lines.size() > kMaxLines ? lines.size() - kMaxLines : 0);
    rebuild();
    scrollToBottom();
}

void ChatView::rebuild() {
    clear();
    m_empty = true;
    // The newest lines count first against the limit.
    const qsizetype room = std::max<qsizetype>(0, kMaxLines - m_lines.size());
    if (m_earlier.size() > room) m_earlier = m_earlier.mid(m_earlier.size() - room);
    for (const QByteArray& line : std::as_const(m_earlier))
        addBlock(line, true);
    for (const QByteArray& line : std::as_const(m_lines))
        addBlock(line, false);
}

void ChatView::prependEarlier(const QList<QByteArray>& lines) {
    if (lines.isEmpty()) return;
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    const int offset = bar->value();
    const qsizetype before = m_earlier.size();
    m_earlier = lines + m_earlier;
    rebuild();
    if (atBottom) {
        scrollToBottom();
        return;
    }
    // The line that was at the top of the list stays where the user saw it: the view moves down by the
    // height of what came above it.
    const qsizetype added = m_earlier.size() - before;
    const QRectF first =
        document()->documentLayout()->blockBoundingRect(document()->findBlockByNumber(int(added)));
    const int height = int(document()->documentLayout()->documentSize().height());
    bar->setRange(0, std::max(0, height - viewport()->height()));
    bar->setValue(offset + int(first.top()));
}

void ChatView::clearEarlier() {
    if (m_earlier.isEmpty()) return;
    m_earlier.clear();
    rebuild();
    scrollToBottom();
}

bool ChatView::isEarlier(int block) const {
    return !m_empty && document()->findBlockByNumber(block).userState() == kEarlierState;
}

void ChatView::wheelEvent(QWheelEvent* event) {
    const bool atTop = verticalScrollBar()->value() == verticalScrollBar()->minimum();
    QTextBrowser::wheelEvent(event);
    if (atTop && event->angleDelta().y() > 0) emit scrolledToTop();
}

int ChatView::lineCount() const {
    return m_empty ? 0 : document()->blockCount();
}

void ChatView::setCharset(int charset) {
    m_charset = charset;
}

void ChatView::scrollToBottom() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString ChatView::lineText(int n) const {
    return document()->findBlockByNumber(n).text();
}

void ChatView::deliverImage(const QUrl& url, const QImage& image) {
    document()->addResource(QTextDocument::ImageResource, url, image);
    document()->markContentsDirty(0, document()->characterCount());
}

namespace {

// What a picture that is not there (yet) shows: the mark Qt's layout draws for a missing picture.
const QImage& missingPicture() {
    static const QImage picture = [] {
        QImage mark(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
        if (mark.isNull()) {
            mark = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
            mark.fill(Qt::transparent);
        }
        return mark;
    }();
    return picture;
}

} // namespace

QVariant ChatView::loadResource(int type, const QUrl& name) {
    // Only pictures are ever fetched for a view, and only through the owner's rules: never a style sheet,
    // never a file the message names directly.
    if (type != QTextDocument::ImageResource || !imageRequest) return {};
    const QVariant picture = imageRequest(name);
    if (!picture.isNull()) return picture;
    // Not here now (deliverImage brings it when it comes). Without an answer the layout would try the source
    // as a file name of its own, at every layout of every line that shows it.
    return missingPicture();
}

} // namespace korvex::chat
