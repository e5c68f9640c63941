#pragma once

#include "history/Line.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QShortcut;

namespace korvex::session {
class ClientContext;
}
namespace korvex::history {
class History;
}
namespace korvex::chat {
class ChatView;
class EarlierLines;
} // namespace korvex::chat

namespace korvex::contacts {

class WordHighlighter;

// "History": the stored conversations (peers and rooms) on the left, the chosen one on the right (earlier
// pages as the user scrolls up), a search over every conversation with the words marked, a jump from a result
// to its place in the conversation, export as text or web page, and deletion. One window for the program.
class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    // Opens (or brings forward) the window, showing the conversation with peer when given.
    static HistoryWindow* open(session::ClientContext& ctx, const QByteArray& peer = {});
    static HistoryWindow* current();
    // Ctrl+H in window runs show.
    static QShortcut* addShortcut(QWidget* window, std::function<void()> show);

    explicit HistoryWindow(session::ClientContext& ctx, QWidget* parent = nullptr);

    void refreshConversations();
    // Shows the conversation from its newest line; false when the store has none of that name.
    bool showConversation(history::Kind kind, const QByteArray& name);
    // Lists the lines holding every word typed (newest first) and marks the words; the number found.
    int search(const QString& typed);
    // Shows the found line in its conversation, with the lines around it, the line selected.
    void jumpTo(qint64 id);
    void jumpToResult(int row);
    // Writes the shown conversation to path: a web page when the name ends in ".html" or ".htm", else text.
    bool exportTo(const QString& path);

    QListWidget* conversationList;
    QLineEdit* searchBox;
    QListWidget* resultList;
    chat::ChatView* view;
    QPushButton* exportButton;
    QPushButton* deleteButton;
    QPushButton* deleteAllButton;

private:
    void showLines(const QList<history::Line>& lines, qint64 before);
    void exportChosen();
    void deleteShown();
    history::History& store();

    session::ClientContext& m_ctx;
    history::Kind m_kind = history::Kind::Private;
    QByteArray m_name;
    chat::EarlierLines* m_earlier = nullptr;
    WordHighlighter* m_highlighter;
};

} // namespace korvex::contacts
