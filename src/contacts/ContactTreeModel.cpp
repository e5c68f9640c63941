/*
 * Builds a two-level Qt item model for the contact list. The top rows are group headers, Online at
 * row 0 and Offline at row 1, and their children are contact nodes copied from the session's
 * online-user and offline-contact tables. Each index's internal id records its level: 0 marks a
 * header and group row + 1 marks a user of that group, so parent() and node() find the group
 * without stored pointers. buildGroups must run first, because node lookups and insertions quietly
 * do nothing for a missing group. Header counts and captions are worked out when data() asks for
 * them, and repaint() merges redraw requests into one queued pass.
 */
#include "contacts/ContactTreeModel.h"

#include "contacts/BlockList.h"
#include "formats/LineFile.h"
#include "session/ClientContext.h"

namespace korvex::contacts {

namespace {
// Internal ids: 0 for a header, group row + 1 for the users of that group.
constexpr quintptr headerId = 0;
} // namespace

// Returns an empty name when the table is empty or the code reads as 0. For code "4", the exact
// lookup fails and the zero-padded "004" is tried next.
QByteArray countryName(const session::ClientContext& ctx, const QByteArray& code) {
    // Digits compare the same with or without case: the table's index answers.
    const session::MemoryTable& t = ctx.countryTable;
    if (t.isEmpty()) return {};
    const int n = formats::safeNumber(code);
    if (n == 0) return {};
    // Codes are stored with leading zeros ("004"); try the usual spellings, then compare numbers.
    int row = t.find("N", code, Qt::CaseInsensitive);
    if (row < 0) row = t.find("N", QByteArray::number(n).rightJustified(3, '0'), Qt::CaseInsensitive);
    if (row < 0) row = t.find("N", QByteArray::number(n), Qt::CaseInsensitive);
    if (row >= 0) return t.valueAt(row, "Name");
    // Last resort is a linear scan that compares numeric values, so a stored "0004" still matches
    // code "4".
    for (int r = 0; r < t.recordCount(); ++r)
        if (formats::safeNumber(t.valueAt(r, "N")) == n) return t.valueAt(r, "Name");
    return {};
}

// Reverse lookup matches the name without regard to case and returns the stored code as it is,
// leading zeros included. An empty or unknown name gives an empty code.
QByteArray countryCode(const session::ClientContext& ctx, const QByteArray& name) {
    if (name.isEmpty()) return {};
    const int row = ctx.countryTable.find("Name", name, Qt::CaseInsensitive);
    return row < 0 ? QByteArray() : ctx.countryTable.valueAt(row, "N");
}

ContactTreeModel::ContactTreeModel(session::ClientContext& ctx, QObject* parent)
    : QAbstractItemModel(parent), m_ctx(ctx), m_list(ContactList::of(ctx)) {}
ContactTreeModel::~ContactTreeModel() = default;

// A full reset that drops every existing user node. Callers must add the nodes again afterwards.
void ContactTreeModel::buildGroups() {
    beginResetModel();
    m_groups.clear();
    Group online;
    online.header.group = ContactGroup::Online;
    online.header.isHeader = true;
    online.header.name = " Online ";
    Group offline;
    offline.header.group = ContactGroup::OfflineContacts;
    offline.header.isHeader = true;
    offline.header.name = " Offline ";
    m_groups = {online, offline};
    endResetModel();
}

int ContactTreeModel::groupRow(ContactGroup group) const {
    for (int g = 0; g < m_groups.size(); ++g)
        if (m_groups[g].header.group == group) return g;
    return -1;
}

void ContactTreeModel::addContactNode(ContactGroup group, const QByteArray& name,
                                      const QByteArray& contactFlag, const QByteArray& colorText) {
    const int g = groupRow(group);
    const bool online = group == ContactGroup::Online;
    if (g < 0) return;
    const session::MemoryTable& table = online ? m_list.onlineUsers : m_list.offlineContacts;
    // The row just appended is the usual case; otherwise look the user up.
    int row = table.recordCount() - 1;
    if (row < 0 || table.valueAt(row, "Name").compare(name, Qt::CaseInsensitive) != 0)
        row = table.find("Name", name, Qt::CaseInsensitive);
    if (row < 0) return;
    ContactNode d;
    d.name = table.valueAt(row, "Name");
    d.country = countryName(m_ctx, table.valueAt(row, "Country"));
    d.sex = table.valueAt(row, "Sex");
    d.age = table.valueAt(row, "Age");
    d.onContactList = contactFlag;
    d.state = QByteArrayLiteral("ONLINE");
    d.group = group;
    // Only online nodes take a colour from the text. Offline nodes always get 0.
    d.color = online ? std::uint32_t(formats::safeNumber(colorText)) : 0;
    // New nodes go to the end of the group, under the group's header index, so views see the
    // insert at row 'at'.
    const int at = int(m_groups[g].users.size());
    beginInsertRows(index(g, 0), at, at);
    m_groups[g].users.append(std::move(d));
    endInsertRows();
}

// Scans every group but removes only the first node whose group and name match exactly
// (case-sensitive). Nothing happens if no node matches.
void ContactTreeModel::deleteContactNode(ContactGroup group, const QByteArray& name) {
    for (int g = 0; g < m_groups.size(); ++g) {
        QList<ContactNode>& users = m_groups[g].users;
        for (int u = 0; u < users.size(); ++u) {
            if (users[u].group == group && users[u].name == name) {
                beginRemoveRows(index(g, 0), u, u);
                users.removeAt(u);
                endRemoveRows();
                return;
            }
        }
    }
}

// Only online nodes are updated. A redraw is requested whether or not the name was found, so the
// header counts refresh anyway.
void ContactTreeModel::setContactFlag(const QByteArray& name, const QByteArray& contactFlag) {
    for (Group& group : m_groups)
        for (ContactNode& d : group.users)
            if (d.group == ContactGroup::Online && d.name == name) {
                d.onContactList = contactFlag;
                repaint();
                return;
            }
    repaint();
}

// Updates the first node with this name in any group and requests no redraw, so the new colour
// shows at the next repaint.
void ContactTreeModel::setContactColor(const QByteArray& name, std::uint32_t colour) {
    for (Group& group : m_groups)
        for (ContactNode& d : group.users)
            if (d.name == name) {
                d.color = colour;
                return;
            }
}

QByteArray ContactTreeModel::contactCaption(const QByteArray& name) const {
    return isBlocked(m_ctx, name) ? name + " [blocked]" : name;
}

// Counts come from the session tables, not from the node lists. For example, 1 online user gives
// "1 Contact Online", and 3 offline contacts while stale give "3 Contacts Offline (not
// connected)".
QByteArray ContactTreeModel::headerText(ContactGroup group) const {
    const bool online = group == ContactGroup::Online;
    const int count = online ? m_list.onlineUsers.recordCount() : m_list.offlineContacts.recordCount();
    return QByteArray::number(count) + " Contact" + (count == 1 ? "" : "s") +
           (online ? " Online" : " Offline") + (stale() ? " (not connected)" : "");
}

// Stale means logged in while the session itself is not online.
bool ContactTreeModel::stale() const {
    return m_ctx.state.loggedIn && !m_ctx.state.sessionOnline();
}

void ContactTreeModel::repaint() {
    // Counts and marks are read from the tables when rows are drawn; many presence commands in one frame need
    // one redraw, so the notice is sent once from the event loop.
    if (m_repaintQueued) return;
    // The flag is cleared in repaintNow, so further requests are dropped until the queued call
    // runs.
    m_repaintQueued = true;
    QMetaObject::invokeMethod(this, &ContactTreeModel::repaintNow, Qt::QueuedConnection);
}

void ContactTreeModel::repaintNow() {
    m_repaintQueued = false;
    // For each group, signals the header row and then its whole child range, so counts and
    // captions are read again.
    for (int g = 0; g < m_groups.size(); ++g) {
        const QModelIndex h = index(g, 0);
        emit dataChanged(h, h);
        if (!m_groups[g].users.isEmpty())
            emit dataChanged(index(0, 0, h), index(int(m_groups[g].users.size()) - 1, 0, h));
    }
}

const ContactNode* ContactTreeModel::node(const QModelIndex& idx) const {
    if (!idx.isValid()) return nullptr;
    // Header ids cover rows below the group count. Any other index out of range yields null rather
    // than a dangling pointer.
    if (idx.internalId() == headerId)
        return idx.row() < m_groups.size() ? &m_groups[idx.row()].header : nullptr;
    const int g = int(idx.internalId()) - 1;
    if (g < 0 || g >= m_groups.size() || idx.row() >= m_groups[g].users.size()) return nullptr;
    return &m_groups[g].users[idx.row()];
}

QModelIndex ContactTreeModel::groupIndex(ContactGroup group) const {
    const int g = groupRow(group);
    return g < 0 ? QModelIndex() : index(g, 0);
}

int ContactTreeModel::userCount(ContactGroup group) const {
    const int g = groupRow(group);
    return g < 0 ? 0 : int(m_groups[g].users.size());
}

QList<QByteArray> ContactTreeModel::userNames(ContactGroup group) const {
    QList<QByteArray> names;
    const int g = groupRow(group);
    if (g >= 0)
        for (const ContactNode& d : m_groups[g].users)
            names.append(d.name);
    return names;
}

QModelIndex ContactTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) return row < m_groups.size() ? createIndex(row, 0, headerId) : QModelIndex();
    if (parent.internalId() != headerId || parent.row() >= m_groups.size()) return {};
    if (row >= m_groups[parent.row()].users.size()) return {};
    // A child's id stores its parent's row + 1 so that it never equals headerId.
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex ContactTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == headerId) return {};
    // Undoes the +1 from index() to rebuild the header index of the child's group.
    return createIndex(int(child.internalId()) - 1, 0, headerId);
}

int ContactTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(m_groups.size());
    if (parent.internalId() != headerId || parent.row() >= m_groups.size()) return 0;
    return int(m_groups[parent.row()].users.size());
}

int ContactTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant ContactTreeModel::data(const QModelIndex& idx, int role) const {
    const ContactNode* d = node(idx);
    if (!d) return {};
    // Only the display role is answered. The text is built on demand and converted from the
    // session's ANSI bytes.
    if (role == Qt::DisplayRole) {
        if (d->isHeader) return session::fromAnsi(headerText(d->group));
        return session::fromAnsi(contactCaption(d->name));
    }
    return {};
}

} // namespace korvex::contacts
