#pragma once

#include "session/MemoryTable.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

namespace korvex::session {
class ClientContext;
}

namespace korvex::contacts {

class ContactTreeModel;

// The two groups of the contact tree: users online now (contacts or not) and contacts that are offline.
enum class ContactGroup { Online, OfflineContacts };

// The contact list of one session: who is online, which contacts are offline, the block list and the bulletin
// lines. It owns the rows and keeps the contact tree (when a main window shows one) in step with them, so a
// presence command is one call here. Rows are looked up ignoring case; the tree matches names exactly.
class ContactList : public QObject {
    Q_OBJECT
public:
    // The list of the session, made at the first use; it ends with the session object.
    static ContactList& of(session::ClientContext& ctx);
    static const ContactList& of(const session::ClientContext& ctx);

    // Field order of onlineUsers: Name, Country, Status, Sex, Age, CL ("1" when on the own contact list).
    session::MemoryTable onlineUsers{{"Name", 32}, {"Country", 3}, {"Status", 10},
                                     {"Sex", 1},   {"Age", 2},     {"CL", 1}};
    session::MemoryTable offlineContacts{{"Name", 32}, {"Country", 3}, {"Sex", 1}, {"Age", 20}, {"CL", 1}};
    session::MemoryTable bulletin{{"Info", 255}};
    int bulletinShownRow = -1; // the bulletin row the scrolling panel shows
    // The block list, for display; blockListText (the names, each followed by CR LF, as the server sends and
    // takes them) is what every "is this user blocked" check reads.
    session::MemoryTable blockedUsers{{"Name", 32}};
    QByteArray blockListText;

    // The tree the changes are shown in (the main window's); none by default.
    void setTree(ContactTreeModel* tree);
    ContactTreeModel* tree() const;

    // "OnLine": a user came online. A user already listed keeps its row and its contact mark; a contact
    // listed offline leaves that group.
    void userOnline(const QByteArray& name, const QByteArray& country, const QByteArray& sex,
                    const QByteArray& age, const QByteArray& colourText);
    // "OffLine": the user leaves the online group.
    void userOffline(const QByteArray& name);
    // "CLOnLine": a contact is online. True when the user was not listed online before (it is appended).
    bool contactOnline(const QByteArray& name, const QByteArray& country, const QByteArray& sex,
                       const QByteArray& age, const QByteArray& colourText);
    // "CLOffLine": a contact is offline (listed once; it leaves the online group).
    void contactOffline(const QByteArray& name);
    // "RDelCList": the user is no contact any more: an offline contact goes, an online one loses the mark.
    void removeContact(const QByteArray& name);
    // The logon is answered: every user seen before goes (after a lost connection the server lists them
    // again), the own row stays (added when missing) and the own user is shown online with its colour.
    void restart(const QByteArray& ownNick, const QByteArray& listedName, const QByteArray& country,
                 const QByteArray& colourText);

    // Whether nick is on the own contact list (online with the contact mark, or offline), ignoring case.
    bool isContact(const QByteArray& nick) const;

private:
    explicit ContactList(QObject* owner);
    void dropOffline(const QByteArray& name);
    void dropOnline(const QByteArray& name);
    void repaint();
    QPointer<ContactTreeModel> m_tree;
};

} // namespace korvex::contacts
