#pragma once

#include "contacts/ContactList.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QList>
#include <cstdint>
#include <memory>

namespace korvex::session {
class ClientContext;
}

namespace korvex::contacts {

// What each node of the contact tree carries.
struct ContactNode {
    QByteArray name;    // nickname; " " + header text + " " for the two group headers
    QByteArray country; // country name
    QByteArray sex;
    QByteArray age;
    ContactGroup group = ContactGroup::Online;
    bool isHeader = false;    // the group's header, not a user
    QByteArray onContactList; // "1" when on the own contact list
    QByteArray state;         // "ONLINE" on every user node
    std::uint32_t color = 0;  // nickname colour of online users; 0 = the skin's online colour
};

} // namespace korvex::contacts

// Byte arrays and a number only: a growing list of nodes moves them as memory instead of one by one.
Q_DECLARE_TYPEINFO(korvex::contacts::ContactNode, Q_RELOCATABLE_TYPE);

namespace korvex::contacts {

// The country name of a numeric code: digits only, at most 9 of them and above 0, else (or without a row)
// empty.
QByteArray countryName(const session::ClientContext& ctx, const QByteArray& code);
// The code of a country name (ignoring case), empty when none.
QByteArray countryCode(const session::ClientContext& ctx, const QByteArray& name);

// The contact tree: two headers (online, offline) with users appended in arrival order, never sorted. Names
// inside the tree match exactly; the contact list's rows are searched ignoring case. The model reads the rows
// when it draws (counts, status images, blocked marks), so repainting after a change of the rows is enough.
class ContactTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles { NodeRole = Qt::UserRole + 1 };

    explicit ContactTreeModel(session::ClientContext& ctx, QObject* parent = nullptr);
    ~ContactTreeModel() override;

    // Empties the tree and appends the online and offline headers.
    void buildGroups();
    bool hasGroups() const { return m_groups.size() == 2; }

    void addContactNode(ContactGroup group, const QByteArray& name, const QByteArray& contactFlag,
                        const QByteArray& colorText);
    void deleteContactNode(ContactGroup group, const QByteArray& name);
    void setContactFlag(const QByteArray& name, const QByteArray& contactFlag);
    void setContactColor(const QByteArray& name, std::uint32_t colour);
    // The name, followed by " [blocked]" when it is on the block list.
    QByteArray contactCaption(const QByteArray& name) const;
    // "N Contacts Online" / "1 Contact Online" / "N Contacts Offline", followed by " (not connected)" while
    // the list is stale.
    QByteArray headerText(ContactGroup group) const;
    // The session lost its connection: the tree shows what it held then, not who is online now.
    bool stale() const;
    // Tells the views to redraw every row (counts and marks come from the contact list).
    void repaint();

    // nullptr for an invalid index.
    const ContactNode* node(const QModelIndex& index) const;
    QModelIndex groupIndex(ContactGroup group) const;
    int userCount(ContactGroup group) const;
    QList<QByteArray> userNames(ContactGroup group) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Group {
        ContactNode header;
        QList<ContactNode> users;
    };
    int groupRow(ContactGroup group) const;
    void repaintNow();
    bool m_repaintQueued = false;
    session::ClientContext& m_ctx;
    ContactList& m_list;
    QList<Group> m_groups;
};

} // namespace korvex::contacts
