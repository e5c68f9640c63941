/*
 * Keeps, for one window, the time of the last typing notice per nickname and turns the live ones
 * into a status line: setTyping records a notice, and refresh drops lapsed entries and formats the
 * rest. TypingSender, on the sending side, decides when a key press is worth sending a notice.
 */
#include "chat/TypingNotices.h"

namespace korvex::chat {

void TypingNotices::setTyping(const QByteArray& nick, bool stopped, const QDateTime& now) {
    const QDateTime t = stopped ? now.addDays(-1) : now;
    for (Entry& e : m_entries)
        if (e.nick == nick) {
            e.time = t;
            return;
        }
    m_entries.append({nick, t});
}

QByteArray TypingNotices::refresh(const QDateTime& now) {
    QList<QByteArray> nicks;
    // Walks backwards so removeAt does not shift entries not yet visited; an entry exactly 4000 ms
    // old has already lapsed.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i)
        if (m_entries[i].time.msecsTo(now) >= kLifetimeMs) m_entries.removeAt(i);
    for (const Entry& e : m_entries)
        nicks.append(e.nick);
    return statusText(nicks);
}

QByteArray TypingNotices::statusText(const QList<QByteArray>& nicks) {
    if (nicks.isEmpty()) return {};
    if (nicks.size() == 1) return nicks[0] + " is busy typing...";
    if (nicks.size() >= 4) return QByteArray::number(nicks.size()) + " folks are busy typing...";
    QByteArray text;
    for (qsizetype i = 0; i < nicks.size(); ++i) {
        if (i > 0) text += i == nicks.size() - 1 ? " and " : ", ";
        text += nicks[i];
    }
    return text + " are busy typing...";
}

bool TypingSender::keyPressed(const QDateTime& now) {
    // m_lastKey moves with every key, so steady typing sends only once: keys at 0 s, 3 s and 6 s
    // send only at 0 s, and a later key after a gap of more than 4 s sends again.
    const bool send = !m_lastKey.isValid() || m_lastKey.msecsTo(now) > TypingNotices::kLifetimeMs;
    m_lastKey = now;
    return send;
}

} // namespace korvex::chat
