/*
 * A single top-level window for choosing a group and a room and joining it. Each showing asks for
 * the groups. addGroup fills the group box and requests the rooms of the first group, and addRoom,
 * fed with those answers, fills the name box and keeps roomsTable, whose Lock column decides
 * whether a password is needed. submit validates the choices, stores the password and admin code
 * in the shared state, leaves the current room on confirmation and sends JoinRoom.
 */
#include "rooms/JoinRoomDialog.h"

#include "rooms/ColourItems.h"
#include "rooms/Rooms.h"
#include "rooms/RoomWindow.h"
#include "session/Dialogs.h"
#include "session/ClientContext.h"
#include "shell/Keyboard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace korvex::rooms {

using session::fromAnsi;
using session::toAnsi;

JoinRoomDialog::JoinRoomDialog(session::ClientContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx) {
    shell::closeOnEscape(this);
    setWindowTitle("Join chat room");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* form = new QFormLayout(this);
    groupBox = new QComboBox(this);
    groupBox->setItemDelegate(new ColourItemDelegate(groupBox));
    form->addRow("Group:", groupBox);
    nameBox = new QComboBox(this);
    nameBox->setItemDelegate(new ColourItemDelegate(nameBox));
    form->addRow("Room Name:", nameBox);
    passEdit = new QLineEdit(this);
    // The password is typed hidden.
    passEdit->setEchoMode(QLineEdit::Password);
    form->addRow("Password:", passEdit);
    codeEdit = new QLineEdit(this);
    form->addRow("Admin Code:", codeEdit);
    invisibleBox = new QCheckBox("Invisible", this);
    form->addRow(invisibleBox);
    auto* ok = new QPushButton("OK", this);
    auto* close = new QPushButton("Close", this);
    form->addRow(ok, close);
    connect(ok, &QPushButton::clicked, this, &JoinRoomDialog::submit);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(groupBox, qOverload<int>(&QComboBox::activated), this, &JoinRoomDialog::groupChosen);
    connect(nameBox, qOverload<int>(&QComboBox::activated), this, &JoinRoomDialog::roomChosen);
    // The invisible box is not disabled. showEvent decides whether it is seen at all.
    for (QWidget* w : std::initializer_list<QWidget*>{groupBox, nameBox, passEdit, codeEdit})
        w->setEnabled(false);
}

JoinRoomDialog* JoinRoomDialog::open(session::ClientContext& ctx) {
    if (!ui().joinRoomDialog) ui().joinRoomDialog = new JoinRoomDialog(ctx);
    ui().joinRoomDialog->show();
    return ui().joinRoomDialog;
}

void JoinRoomDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only staff see the box, and submit sends Invisible as "1" only when the box is both shown
    // and checked.
    invisibleBox->setVisible(session::isStaff(m_ctx.state.accountType));
    m_ctx.connection.send(net::toServer::GetGroups::OwnNick(m_ctx.state.ownNick));
}

void JoinRoomDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void JoinRoomDialog::addGroup(const QByteArray& name, int colour) {
    // Only the group box is enabled here. The name box and admin code wait for the first room.
    if (groupBox->count() == 0) groupBox->setEnabled(true);
    // Repeated group names are ignored, so the GetGroups answers that come with every showing add
    // nothing twice.
    if (groupBox->findText(fromAnsi(name), Qt::MatchExactly) >= 0) return;
    groupBox->addItem(fromAnsi(name));
    groupBox->setItemData(groupBox->count() - 1, quint32(colour), kColourRole);
    // The first group is the one the box shows: its rooms are asked for at once, not only when the user
    // picks a group.
    if (groupBox->count() == 1) groupChosen();
}

void JoinRoomDialog::addRoom(const QByteArray& name, const QByteArray& users, const QByteArray& lock,
                         const QByteArray& status, int colour) {
    // A room name already in the table, matched exactly, is skipped in both the table and the name
    // box.
    if (roomsTable.find("Name", name, Qt::CaseSensitive) >= 0) return;
    if (roomsTable.isEmpty()) {
        nameBox->setEnabled(true);
        codeEdit->setEnabled(true);
    }
    // The name box keeps arrival order. Only roomsTable is sorted.
    nameBox->addItem(fromAnsi(name));
    nameBox->setItemData(nameBox->count() - 1, quint32(colour), kColourRole);
    // Kept sorted on the user count, most first (compared as text, as the table always did).
    QList<QList<QByteArray>> rows;
    // The table is rebuilt each time: the rows are copied out as Name, Users, Status, Lock, the
    // new row is added, the rows are sorted and the table is refilled.
    for (int r = 0; r < roomsTable.recordCount(); ++r)
        rows.append({roomsTable.valueAt(r, "Name"), roomsTable.valueAt(r, "Users"),
                     roomsTable.valueAt(r, "Status"), roomsTable.valueAt(r, "Lock")});
    rows.append({name, users, status, lock});
    // The comparison is on text, descending: "9" sorts above "12" because '9' is greater than '1'.
    // stable_sort keeps arrival order among equal counts.
    std::stable_sort(rows.begin(), rows.end(), [](const QList<QByteArray>& a, const QList<QByteArray>& b) {
        return a[1].toLower() > b[1].toLower();
    });
    roomsTable.clear();
    for (const auto& row : rows)
        roomsTable.appendRow(row);
}

void JoinRoomDialog::groupChosen() {
    // Both lists are cleared before asking, so rooms of the previous group do not mix with the new
    // answers.
    nameBox->clear();
    roomsTable.clear();
    m_ctx.connection.send(net::toServer::GetRooms::Group(toAnsi(groupBox->currentText())));
}

void JoinRoomDialog::roomChosen() {
    const int row = roomsTable.find("Name", toAnsi(nameBox->currentText()), Qt::CaseSensitive);
    // A room missing from the table counts as unlocked.
    const bool locked = row >= 0 && roomsTable.valueAt(row, "Lock") == "1";
    passEdit->setEnabled(locked);
    if (locked) {
        passEdit->setStyleSheet({});
        passEdit->setFocus();
    } else {
        // Leaving a locked room's entry clears the typed password, so it cannot be sent with the
        // new room.
        passEdit->clear();
        passEdit->setStyleSheet(QStringLiteral("background: #C0C0C0"));
    }
}

void JoinRoomDialog::submit() {
    const QByteArray group = toAnsi(groupBox->currentText());
    const QByteArray room = toAnsi(nameBox->currentText());
    const int row = roomsTable.find("Name", room, Qt::CaseSensitive);
    const bool locked = row >= 0 && roomsTable.valueAt(row, "Lock") == "1";
    if (group.isEmpty())
        return session::showMessage(session::DialogKind::Information,
                                    session::langText(session::TextId::GroupMissing));
    if (room.isEmpty())
        return session::showMessage(session::DialogKind::Information,
                                    session::langText(session::TextId::RoomNameMissing));
    const QByteArray password = locked ? toAnsi(passEdit->text()) : QByteArray();
    if (locked && password.isEmpty())
        return session::showMessage(session::DialogKind::Information,
                                    session::langText(session::TextId::RoomPasswordMissing));
    // Password and admin code are stored before the confirmation and the same-room check, so they
    // stay set even when the join is then abandoned.
    m_ctx.state.roomPassword = password;
    m_ctx.state.roomAdminCode = toAnsi(codeEdit->text());
    if (RoomWindow* current = RoomWindow::current(m_ctx)) {
        // Names are compared ignoring case, so "Lobby" and "lobby" count as the same room.
        const bool same = current->room().compare(room, Qt::CaseInsensitive) == 0;
        // A locked room already joined is not entered again; an open one is re-joined on Yes.
        if (locked && same) return;
        if (!session::dialogs().ask(session::DialogKind::Confirmation,
                                    "Are you sure you want to leave this room and join the new one?"))
            return;
        // The current room is left before JoinRoom is sent for the new one.
        current->leave();
    }
    // The admin code sent is the one just stored in the shared state. Invisible is "1" only for a
    // shown and checked box.
    m_ctx.connection.send(net::toServer::JoinRoom::OwnNick(m_ctx.state.ownNick),
                          net::toServer::JoinRoom::Group(group), net::toServer::JoinRoom::Room(room),
                          net::toServer::JoinRoom::Password(password),
                          net::toServer::JoinRoom::Invisible(
                              invisibleBox->isVisible() && invisibleBox->isChecked() ? "1" : "0"),
                          net::toServer::JoinRoom::AdminCode(m_ctx.state.roomAdminCode));
}

} // namespace korvex::rooms
