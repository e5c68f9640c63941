/*
 * Holds one session's presence rows and mirrors each change into the contact tree when one is set.
 * of() finds or makes the list as a child of the session object and caches the last lookup. The
 * presence methods edit onlineUsers and offlineContacts, drop the user from the other group where
 * they apply, then repaint the tree. Rows match names ignoring case, while the tree is given the
 * names exactly as passed.
 */
#include "contacts/ContactList.h"

#include "contacts/ContactTreeModel.h"
#include "session/ClientContext.h"

namespace korvex::contacts {

namespace {
// The list asked for last: presence commands come in bursts of thousands for one session, and looking the
// list up among the session object's children for each of them would cost more than the update itself.
const session::ClientContext* lastOwner = nullptr;
// A QPointer becomes null when the list is destroyed with its session, so a later session at the
// same address never gets the old list.
QPointer<ContactList> lastList;
} // namespace

ContactList::ContactList(QObject* owner) : QObject(owner) {}

ContactList& ContactList::of(session::ClientContext& ctx) {
    // The cached list is used only while it is alive and belongs to this session.
    if (lastOwner == &ctx && lastList) return *lastList;
    // Only direct children are searched; a list made here has the session as parent, so a later
    // search finds it there.
    auto* list = ctx.findChild<ContactList*>(QString(), Qt::FindDirectChildrenOnly);
    if (!list) list = new ContactList(&ctx);
    lastOwner = &ctx;
    lastList = list;
    return *list;
}

const ContactList& ContactList::of(const session::ClientContext& ctx) {
    // Shares the cache with the non-const overload; a missing list is made even through the const
    // path.
    return of(const_cast<session::ClientContext&>(ctx));
}

void ContactList::setTree(ContactTreeModel* tree) {
    m_tree = tree;
}

ContactTreeModel* ContactList::tree() const {
    return m_tree;
}

void ContactList::repaint() {
    if (m_tree) m_tree->repaint();
}

void ContactList::dropOffline(const QByteArray& name) {
    const int p = offlineContacts.find("Name", name, Qt::CaseInsensitive);
    if (p < 0) return;
    offlineContacts.deleteRow(p);
    if (m_tree) m_tree->deleteContactNode(ContactGroup::OfflineContacts, name);
}

void ContactList::dropOnline(const QByteArray& name) {
    const int r = onlineUsers.find("Name", name, Qt::CaseInsensitive);
    if (r < 0) return;
    onlineUsers.deleteRow(r);
    if (m_tree) m_tree->deleteContactNode(ContactGroup::Online, name);
}

void ContactList::userOnline(const QByteArray& name, const QByteArray& country, const QByteArray& sex,
                             const QByteArray& age, const QByteArray& colourText) {
    // A user already known keeps its contact mark: this command also reaches administrators for every user,
    // contacts included, and must not turn a contact into a stranger.
    if (onlineUsers.find("Name", name, Qt::CaseInsensitive) < 0) {
        // A literal as QByteArrayLiteral: a burst of thousands of these commands should not allocate for it.
        const QByteArray notContact = QByteArrayLiteral("0");
        // Values in table field order: Name, Country, an empty Status, Sex, Age and CL.
        onlineUsers.appendRow({name, country, {}, sex, age, notContact});
        if (m_tree) m_tree->addContactNode(ContactGroup::Online, name, notContact, colourText);
    }
    // A contact listed offline leaves that group now that it is online; this also runs for a user
    // already listed online.
    dropOffline(name);
    repaint();
}

void ContactList::userOffline(const QByteArray& name) {
    dropOnline(name);
    repaint();
}

bool ContactList::contactOnline(const QByteArray& name, const QByteArray& country, const QByteArray& sex,
                                const QByteArray& age, const QByteArray& colourText) {
    const int r = onlineUsers.find("Name", name, Qt::CaseInsensitive);
    const bool added = r < 0;
    if (!added) {
        // setValue writes the current row, so the cursor is moved to the user's row first.
        onlineUsers.setRecNo(r);
        onlineUsers.setValue("CL", "1");
        // The existing tree node is only re-marked, not added again.
        if (m_tree) m_tree->setContactFlag(name, "1");
    } else {
        onlineUsers.append({{"Name", name}, {"Country", country}, {"Sex", sex}, {"Age", age}, {"CL", "1"}});
        if (m_tree) m_tree->addContactNode(ContactGroup::Online, name, "1", colourText);
    }
    dropOffline(name);
    repaint();
    // The caller learns whether the contact appeared as a new row or only gained the mark.
    return added;
}

void ContactList::contactOffline(const QByteArray& name) {
    const int p = offlineContacts.find("Name", name, Qt::CaseInsensitive);
    if (p >= 0) {
        offlineContacts.setRecNo(p);
        offlineContacts.setValue("CL", "1");
        return;
    }
    offlineContacts.append({{"Name", name}, {"CL", "1"}});
    if (m_tree) m_tree->addContactNode(ContactGroup::OfflineContacts, name, "1", {});
    // Reached only for a name not yet listed offline.
    dropOnline(name);
    repaint();
}

void ContactList::removeContact(const QByteArray& name) {
    if (offlineContacts.find("Name", name, Qt::CaseInsensitive) >= 0) {
        dropOffline(name);
    } else {
        const int r = onlineUsers.find("Name", name, Qt::CaseInsensitive);
        // An online user who is no contact keeps its row and tree node and only loses the mark.
        if (r >= 0) {
            if (m_tree) m_tree->setContactFlag(name, "0");
            onlineUsers.setRecNo(r);
            onlineUsers.setValue("CL", "0");
        }
    }
    repaint();
}

void ContactList::restart(const QByteArray& ownNick, const QByteArray& listedName, const QByteArray& country,
                          const QByteArray& colourText) {
    // Backwards, so deleting a row leaves the rows still to visit in place.
    for (int r = onlineUsers.recordCount() - 1; r >= 0; --r) {
        const QByteArray name = onlineUsers.valueAt(r, "Name");
        // The own node goes too (it is added again below); the own row stays.
        if (m_tree) m_tree->deleteContactNode(ContactGroup::Online, name);
        // Compared ignoring case, so the own row survives however the server spelled the nick.
        if (name.compare(ownNick, Qt::CaseInsensitive) != 0) onlineUsers.deleteRow(r);
    }
    for (int r = offlineContacts.recordCount() - 1; r >= 0; --r) {
        if (m_tree)
            m_tree->deleteContactNode(ContactGroup::OfflineContacts, offlineContacts.valueAt(r, "Name"));
        offlineContacts.deleteRow(r);
    }
    // When the own nick is found, the cursor rests on that row; otherwise a row with the listed
    // name and country is appended. The own tree node is added again in both cases, carrying the
    // contact mark and the own colour.
    if (!onlineUsers.locate("Name", ownNick, Qt::CaseInsensitive))
        onlineUsers.append({{"Name", listedName}, {"Country", country}});
    if (m_tree) m_tree->addContactNode(ContactGroup::Online, listedName, "1", colourText);
    repaint();
}

bool ContactList::isContact(const QByteArray& nick) const {
    const int online = onlineUsers.find("Name", nick, Qt::CaseInsensitive);
    // An online row counts only with the mark "1"; any offline row is a contact.
    if (online >= 0 && onlineUsers.valueAt(online, "CL") == "1") return true;
    return offlineContacts.find("Name", nick, Qt::CaseInsensitive) >= 0;
}

} // namespace korvex::contacts
