/*
 * Keeps one table per session that records which message window talks to which peer. Each entry
 * holds the window name, the peer name and a blink flag stored as the text "1" or "0". The table
 * lives in a MemoryTable, reached through of(). Each lookup goes by column, with the case rule
 * chosen by the caller. remove() asks the caller's isOpen callback before it drops a second entry
 * of the peer.
 */
#include "contacts/MessageWindowRegistry.h"

#include "session/ClientContext.h"

namespace korvex::contacts {

MessageWindowRegistry& MessageWindowRegistry::of(session::ClientContext& ctx) {
    // Only direct children of the context are searched. The registry made below is parented to the
    // context, so every later call finds that same object.
    if (auto* registry = ctx.findChild<MessageWindowRegistry*>(QString(), Qt::FindDirectChildrenOnly))
        return *registry;
    return *new MessageWindowRegistry(&ctx);
}

void MessageWindowRegistry::add(const QByteArray& windowName, const QByteArray& peer, bool flashing) {
    // Entries are appended without a duplicate check, so a peer can end up with several entries.
    m_rows.append({{"FormName", windowName}, {"Name", peer}, {"Flash", flashing ? "1" : "0"}});
}

QByteArray MessageWindowRegistry::windowOf(const QByteArray& peer, Qt::CaseSensitivity cs) const {
    const int row = m_rows.find("Name", peer, cs);
    return row < 0 ? QByteArray() : m_rows.valueAt(row, "FormName");
}

void MessageWindowRegistry::setFlashing(const QByteArray& windowName, bool flashing, Qt::CaseSensitivity cs) {
    const int row = m_rows.find("FormName", windowName, cs);
    if (row < 0) return;
    // setValue takes no row argument, so the found row is made the current record first.
    m_rows.setRecNo(row);
    m_rows.setValue("Flash", flashing ? "1" : "0");
}

bool MessageWindowRegistry::isFlashing(const QByteArray& windowName) const {
    const int row = m_rows.find("FormName", windowName, Qt::CaseInsensitive);
    return row >= 0 && m_rows.valueAt(row, "Flash") == "1";
}

void MessageWindowRegistry::remove(const QByteArray& windowName, const QByteArray& peer,
                                   bool (*isOpen)(const QByteArray&)) {
    const int own = m_rows.find("FormName", windowName, Qt::CaseSensitive);
    if (own >= 0) m_rows.deleteRow(own);
    // The window's own entry is already deleted at this point, so this finds a different entry of
    // the peer. It is dropped only when isOpen reports that its window is gone.
    const int other = m_rows.find("Name", peer, Qt::CaseInsensitive);
    if (other >= 0 && !isOpen(m_rows.valueAt(other, "FormName"))) m_rows.deleteRow(other);
}

} // namespace korvex::contacts
