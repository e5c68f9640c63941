/*
 * Keeps the session's list of open room windows as rows of window name and room, in one registry
 * object found among the context's direct children. Adding and finding by room move the table's
 * cursor, and current() reads the row under it.
 */
#include "rooms/RoomWindowRegistry.h"

#include "session/ClientContext.h"

namespace korvex::rooms {

RoomWindowRegistry& RoomWindowRegistry::of(session::ClientContext& ctx) {
    if (auto* registry = ctx.findChild<RoomWindowRegistry*>(QString(), Qt::FindDirectChildrenOnly))
        return *registry;
    return *new RoomWindowRegistry(&ctx);
}

void RoomWindowRegistry::add(const QByteArray& windowName, const QByteArray& room) {
    m_rows.append({{"FormName", windowName}, {"Name", room}});
}

void RoomWindowRegistry::remove(const QByteArray& windowName) {
    const int row = m_rows.find("FormName", windowName, Qt::CaseSensitive);
    if (row >= 0) m_rows.deleteRow(row);
}

QByteArray RoomWindowRegistry::findRoom(const QByteArray& room) {
    if (!m_rows.locate("Name", room, Qt::CaseInsensitive)) return {};
    return m_rows.value("FormName");
}

QByteArray RoomWindowRegistry::current() const {
    return m_rows.eof() ? QByteArray() : m_rows.value("FormName");
}

} // namespace korvex::rooms
