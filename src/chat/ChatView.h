#pragma once

#include <QByteArray>
#include <QList>
#include <QTextBrowser>
#include <functional>

namespace korvex::chat {

// Code page of a Windows character set number (0 and 1: the ANSI code page); empty for the ANSI code page.
QByteArray codePageOfCharset(int charset);
// Bytes drawn with a character set.
QString decodeWithCharset(const QByteArray& bytes, int charset);

// The message history view: one block per history line, so adding a line costs the same whatever the view
// holds; at most kMaxLines lines, the oldest dropped first. Pictures are asked of the owner through
// imageRequest; a null answer means "not now" (the owner may deliver it later with deliverImage).
class ChatView : public QTextBrowser {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 1000;
    explicit ChatView(QWidget* parent = nullptr);

    // The state of a block that shows an earlier line (from the stored history).
    static constexpr int kEarlierState = 1;

    void appendLine(const QByteArray& lineHtml);
    // Rebuilds the view from the lines (character set change, clearing, after copying), below the earlier
    // lines.
    void showLines(const QList<QByteArray>& lines);
    // Lines from the stored history, oldest first, put above everything shown and marked as earlier; what
    // the user looks at stays in place.
    void prependEarlier(const QList<QByteArray>& lines);
    void clearEarlier();
    int earlierCount() const { return int(m_earlier.size()); }
    bool isEarlier(int block) const;
    int lineCount() const;
    void setCharset(int charset);
    int charset() const { return m_charset; }
    void scrollToBottom();
    // Plain text of the line n (0 = oldest shown).
    QString lineText(int n) const;

    std::function<QVariant(const QUrl&)> imageRequest;
    void deliverImage(const QUrl& url, const QImage& image);

signals:
    // The user scrolled (or turned the wheel) up at the top: earlier lines may be wanted.
    void scrolledToTop();

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void addBlock(const QByteArray& lineHtml, bool earlier);
    void rebuild();

    int m_charset = 1;
    bool m_empty = true;
    QList<QByteArray> m_earlier; // shown above the lines, oldest first
    QList<QByteArray> m_lines;   // what showLines last showed plus what was appended since
};

} // namespace korvex::chat
