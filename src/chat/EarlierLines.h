#pragma once

#include "history/Line.h"

#include <QObject>
#include <functional>

namespace korvex::history {
class History;
}

namespace korvex::chat {

class ChatView;

// Puts a conversation's stored lines above what a view shows, a page at a time: the first page when asked,
// the next one each time the user scrolls up at the top. Lines are shown as the window shows its own (format)
// behind the time they were said.
class EarlierLines : public QObject {
    Q_OBJECT
public:
    static constexpr int kPage = 50;
    using Format = std::function<QByteArray(const history::Line&)>;

    // Lines from beforeId on (0: every stored line) are not shown: the window has them itself.
    EarlierLines(ChatView* view, history::History& history, history::Kind kind, QByteArray conversation,
                 Format format, qint64 beforeId = 0);

    // Shows the next page; false when there was none left.
    bool loadMore();
    bool exhausted() const { return m_exhausted; }
    // Lines from this one on are no longer shown as earlier (the conversation goes on in the window).
    void setBeforeId(qint64 beforeId) { m_beforeId = beforeId; }

    // "[dd.MM.yyyy hh:mm] " in grey, ahead of an earlier line.
    static QByteArray stamp(qint64 atMs);

private:
    ChatView* m_view;
    history::History& m_history;
    history::Kind m_kind;
    QByteArray m_conversation;
    Format m_format;
    qint64 m_beforeId;
    qint64 m_oldestShown = 0;
    bool m_exhausted = false;
};

} // namespace korvex::chat
