/*
 * Parses and checks the CR LF block list text and changes it through the session's contact list.
 * setBlocked edits the table and rebuilds the text from it, so the two match after each change.
 * loadBlockList takes the server's text as it comes and fills the table from its names.
 */
#include "contacts/BlockList.h"

#include "contacts/ContactList.h"
#include "net/FramedConnection.h"
#include "session/ClientContext.h"

namespace korvex::contacts {

QList<QByteArray> blockListNames(const QByteArray& text) {
    QList<QByteArray> names;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf("\r\n", from);
        if (end < 0) end = text.size();
        const QByteArray name = text.mid(from, end - from);
        if (!name.isEmpty()) names.append(name);
        // A last name without CR LF is still taken, and empty pieces are dropped: "a\r\n\r\nb"
        // gives a and b.
        from = end + 2;
    }
    return names;
}

bool isBlocked(const QByteArray& blockListText, const QByteArray& name) {
    if (name.isEmpty()) return false;
    for (const QByteArray& n : blockListNames(blockListText))
        if (n.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool isBlocked(const session::ClientContext& ctx, const QByteArray& name) {
    return isBlocked(ContactList::of(ctx).blockListText, name);
}

void setBlocked(session::ClientContext& ctx, const QByteArray& name, bool add) {
    ContactList& list = ContactList::of(ctx);
    session::MemoryTable& t = list.blockedUsers;
    const int row = t.find("Name", name, Qt::CaseInsensitive);
    if (add && row < 0 && !name.isEmpty())
        t.append({{"Name", name}});
    else if (!add && row >= 0)
        t.deleteRow(row);
    // The cursor's name is kept so the cursor can be put back on the same name after the loop,
    // when that name is still listed.
    const QByteArray current = t.eof() ? QByteArray() : t.value("Name");
    QByteArray text;
    for (int r = 0; r < t.recordCount(); ++r)
        text += t.valueAt(r, "Name") + "\r\n";
    if (!current.isEmpty()) t.locate("Name", current, Qt::CaseInsensitive);
    list.blockListText = text;
    // The whole rebuilt text is sent, not just the change.
    if (ctx.connection.active()) ctx.connection.send(net::toServer::SetBList::Names(text));
}

void loadBlockList(session::ClientContext& ctx, const QByteArray& text) {
    ContactList& list = ContactList::of(ctx);
    list.blockedUsers.clear();
    list.blockListText = text;
    for (const QByteArray& name : blockListNames(text))
        if (list.blockedUsers.find("Name", name, Qt::CaseInsensitive) < 0)
            list.blockedUsers.append({{"Name", name}});
}

} // namespace korvex::contacts
