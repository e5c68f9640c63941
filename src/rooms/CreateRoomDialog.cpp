/*
 * A single top-level window that collects a new room's details and sends a NewRoom command,
 * followed by SetRoomBanner when a banner image address was typed. open reuses the instance kept
 * in ui() and closes the room directory first. Each showing asks the server for the group list,
 * and addGroup, fed with the answers, fills the group box and enables the inputs when the first
 * group arrives. Until then the inputs are disabled, so nothing can be typed.
 */
#include "rooms/CreateRoomDialog.h"

#include "net/Command.h"
#include "net/FramedConnection.h"
#include "rooms/ColourItems.h"
#include "rooms/Rooms.h"
#include "rooms/RoomDirectoryWindow.h"
#include "session/Dialogs.h"
#include "session/ClientContext.h"
#include "net/Protocol.h"
#include "shell/Keyboard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace korvex::rooms {

using session::fromAnsi;
using session::toAnsi;

CreateRoomDialog::CreateRoomDialog(session::ClientContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx) {
    shell::closeOnEscape(this);
    setWindowTitle("Create new room");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* form = new QFormLayout(this);
    groupBox = new QComboBox(this);
    // The delegate draws each group name in the colour that addGroup stores with it.
    groupBox->setItemDelegate(new ColourItemDelegate(groupBox));
    form->addRow("Group:", groupBox);
    nameEdit = new QLineEdit(this);
    form->addRow("Room Name:", nameEdit);
    lockBox = new QCheckBox("Locked", this);
    form->addRow(lockBox);
    passEdit = new QLineEdit(this);
    form->addRow("Password:", passEdit);
    // Despite its name, this check box is the Permanent Room choice, and submit sends its state as
    // the Permanent field.
    passwordBox = new QCheckBox("Permanent Room", this);
    form->addRow(passwordBox);
    codeEdit = new QLineEdit(this);
    form->addRow("Admin Code:", codeEdit);
    bannerUrlEdit = new QLineEdit(this);
    form->addRow("Banner Image URL:", bannerUrlEdit);
    bannerClickUrlEdit = new QLineEdit(this);
    form->addRow("Banner Click URL:", bannerClickUrlEdit);
    auto* ok = new QPushButton("OK", this);
    auto* close = new QPushButton("Close", this);
    form->addRow(ok, close);
    connect(ok, &QPushButton::clicked, this, &CreateRoomDialog::submit);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(lockBox, &QCheckBox::toggled, this, &CreateRoomDialog::lockChanged);
    // Picking a group moves the focus straight to the room name.
    connect(groupBox, qOverload<int>(&QComboBox::activated), nameEdit, [this] { nameEdit->setFocus(); });
    // Each input starts disabled. addGroup enables most of them, lockChanged enables the password,
    // and showEvent enables the banner fields by account type.
    for (QWidget* w : std::initializer_list<QWidget*>{groupBox, nameEdit, lockBox, passEdit, passwordBox,
                                                      codeEdit, bannerUrlEdit, bannerClickUrlEdit})
        w->setEnabled(false);
}

CreateRoomDialog* CreateRoomDialog::open(session::ClientContext& ctx) {
    if (ui().roomDirectory) ui().roomDirectory->close();
    if (!ui().createRoomDialog) ui().createRoomDialog = new CreateRoomDialog(ctx);
    ui().createRoomDialog->show();
    return ui().createRoomDialog;
}

void CreateRoomDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only administrators see the permanence choice.
    passwordBox->setVisible(m_ctx.state.accountType == session::AccountType::Administrator);
    const bool paid = session::isPaidOrStaff(m_ctx.state.accountType);
    bannerUrlEdit->setEnabled(paid);
    bannerClickUrlEdit->setEnabled(paid);
    // Every showing asks again. Answers already listed are dropped by addGroup's exact-name check.
    m_ctx.connection.send(net::toServer::GetGroups::OwnNick(m_ctx.state.ownNick));
}

void CreateRoomDialog::keyPressEvent(QKeyEvent* event) {
    // Return or Enter anywhere in the window submits, instead of the default key handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CreateRoomDialog::addGroup(const QByteArray& name, int colour) {
    // The first group enables the form. The password waits for the lock box, and the banner fields
    // depend on the account type.
    if (groupBox->count() == 0) {
        for (QWidget* w : std::initializer_list<QWidget*>{groupBox, nameEdit, lockBox, codeEdit, passwordBox})
            w->setEnabled(true);
    }
    // A repeated group name is ignored, and the colour of the first arrival stays.
    if (groupBox->findText(fromAnsi(name), Qt::MatchExactly) >= 0) return;
    groupBox->addItem(fromAnsi(name));
    // The colour is stored unsigned, matching the toUInt read by ColourItemDelegate.
    groupBox->setItemData(groupBox->count() - 1, quint32(colour), kColourRole);
}

QByteArray CreateRoomDialog::selectedGroup() const {
    return toAnsi(groupBox->currentText());
}

QByteArray CreateRoomDialog::password() const {
    // When unlocked, an empty password is sent even if text is left in the field.
    return lockBox->isChecked() ? toAnsi(passEdit->text()) : QByteArray();
}

void CreateRoomDialog::lockChanged() {
    passEdit->setEnabled(lockBox->isChecked());
    // The grey background marks the password as unused while the room is unlocked.
    passEdit->setStyleSheet(lockBox->isChecked() ? QString() : QStringLiteral("background: #C0C0C0"));
    if (lockBox->isChecked()) passEdit->setFocus();
}

void CreateRoomDialog::submit() {
    const QByteArray name = toAnsi(nameEdit->text());
    // Checks run in order (name, group, password when locked), and the first missing one shows a
    // message and stops.
    if (name.isEmpty())
        return session::showMessage(session::DialogKind::Information,
                                    session::langText(session::TextId::RoomNameMissing));
    if (selectedGroup().isEmpty())
        return session::showMessage(session::DialogKind::Information,
                                    session::langText(session::TextId::GroupMissing));
    if (lockBox->isChecked() && passEdit->text().isEmpty())
        return session::showMessage(session::DialogKind::Information,
                                    session::langText(session::TextId::RoomPasswordMissing));
    // Without an active connection the submit ends silently, after validation.
    if (!m_ctx.connection.active()) return;
    using namespace net::toServer;
    m_ctx.connection.sendCommandText(net::buildCommand(NewRoom::Group(selectedGroup()), NewRoom::Room(name),
                                           NewRoom::Password(password()), NewRoom::OwnNick(m_ctx.state.ownNick),
                                           NewRoom::Permanent(passwordBox->isChecked() ? "1" : "0"),
                                           NewRoom::AdminCode(toAnsi(codeEdit->text()))));
    const QByteArray banner = toAnsi(bannerUrlEdit->text());
    // The banner goes after NewRoom, keyed by the typed room name. Both addresses are
    // field-escaped, the click address is sent even when empty, and the fourth field is empty.
    if (!banner.isEmpty())
        m_ctx.connection.send(
            "SetRoomBanner",
            {name, net::escapeField(banner), net::escapeField(toAnsi(bannerClickUrlEdit->text())), {}});
}

} // namespace korvex::rooms
