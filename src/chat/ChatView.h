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

    void appendLine(const QByteArray& lineHtml);
    // Rebuilds the view from the lines (character set change, clearing, after copying).
    void showLines(const QList<QByteArray>& lines);
    int lineCount() const;
    void setCharset(int charset);
    int charset() const { return m_charset; }
    void scrollToBottom();
    // Plain text of the line n (0 = oldest shown).
    QString lineText(int n) const;

    std::function<QVariant(const QUrl&)> imageRequest;
    void deliverImage(const QUrl& url, const QImage& image);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    int m_charset = 1;
    bool m_empty = true;
};

} // namespace korvex::chat
