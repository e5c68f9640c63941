/*
 * Fills a ChatView from the top with stored lines of one conversation, newest pages first, each
 * line stamped and formatted. m_oldestShown is the id of the oldest line put in the view and is
 * the bound for the next query; before the first page the bound is m_beforeId. m_exhausted stops
 * queries once a page comes back short or the view is full. The view's scrolledToTop drives later
 * pages, and a History reset returns everything to the start.
 */
#include "chat/EarlierLines.h"

#include "chat/ChatView.h"
#include "history/History.h"

#include <QDateTime>

namespace korvex::chat {

EarlierLines::EarlierLines(ChatView* view, history::History& history, history::Kind kind, QByteArray conversation,
                           Format format, qint64 beforeId)
    : QObject(view), m_view(view), m_history(history), m_kind(kind), m_conversation(std::move(conversation)),
      m_format(std::move(format)), m_beforeId(beforeId) {
    connect(view, &ChatView::scrolledToTop, this, [this] {
        // Only once the first page is there: scrolling up in a window that showed none asks for nothing.
        if (m_oldestShown > 0) loadMore();
    });
    // After a reset, the next loadMore starts again from m_beforeId with nothing earlier shown.
    connect(&history, &history::History::reset, this, [this] {
        m_view->clearEarlier();
        m_oldestShown = 0;
        m_exhausted = false;
    });
}

QByteArray EarlierLines::stamp(qint64 atMs) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(atMs);
    // Local time from the epoch milliseconds, formatted as day, month, year, hours and minutes.
    return "<font color=\"#808080\">[" + at.toString(QStringLiteral("dd.MM.yyyy hh:mm")).toLatin1() + "]</font> ";
}

bool EarlierLines::loadMore() {
    if (m_exhausted) return false;
    // The view holds at most ChatView::kMaxLines lines: older pages would push out the newest.
    const int room = ChatView::kMaxLines - m_view->lineCount();
    if (room <= 0) {
        m_exhausted = true;
        return false;
    }
    const qint64 before = m_oldestShown > 0 ? m_oldestShown : m_beforeId;
    const QList<history::Line> lines =
        m_history.linesBefore(m_kind, m_conversation, before, std::min(kPage, room));
    // A short page means the history holds no more; for example, asked for 50 and given 30, the 30
    // are still shown.
    if (lines.size() < std::min(kPage, room)) m_exhausted = true;
    if (lines.isEmpty()) return false;
    // Pages arrive oldest first, as prependEarlier expects, so the first line bounds the next
    // query.
    m_oldestShown = lines.first().id;
    QList<QByteArray> html;
    html.reserve(lines.size());
    for (const history::Line& line : lines)
        html << stamp(line.atMs) + m_format(line);
    m_view->prependEarlier(html);
    return true;
}

} // namespace korvex::chat
