/*
 * A window for choosing a group and room and joining it. Each showing asks the server for groups.
 * AddGroup fills the group box, and the first group added at once asks for its rooms through
 * GroupChosen. AddRoom then fills NameBox and RoomsTable. RoomChosen looks the picked room up in
 * RoomsTable to decide whether a password is needed, and Ok checks the inputs, leaves any current
 * chat room after confirmation and sends JoinRoom.
 */
#include "rooms/TEnterForm.h"

#include "rooms/ColourItems.h"
#include "rooms/Rooms.h"
#include "rooms/TChatForm.h"
#include "session/Dialogs.h"
#include "session/TDM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace korvex::rooms {

using session::FromAnsi;
using session::ToAnsi;

// Every input except the Invisible box starts disabled. AddGroup and AddRoom enable them as
// answers arrive, and PassEdit is enabled only by RoomChosen, for a locked room.
TEnterForm::TEnterForm(session::TDM& dm, QWidget* parent) : QWidget(parent, Qt::Window), m_dm(dm) {
    setWindowTitle("Join chat room");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* form = new QFormLayout(this);
    GroupBox = new QComboBox(this);
    GroupBox->setItemDelegate(new ColourItemDelegate(GroupBox));
    form->addRow("Group:", GroupBox);
    NameBox = new QComboBox(this);
    NameBox->setItemDelegate(new ColourItemDelegate(NameBox));
    form->addRow("Room Name:", NameBox);
    PassEdit = new QLineEdit(this);
    PassEdit->setEchoMode(QLineEdit::Password);
    form->addRow("Password:", PassEdit);
    CodeEdit = new QLineEdit(this);
    form->addRow("Admin Code:", CodeEdit);
    InvBox = new QCheckBox("Invisible", this);
    form->addRow(InvBox);
    auto* ok = new QPushButton("OK", this);
    auto* close = new QPushButton("Close", this);
    form->addRow(ok, close);
    connect(ok, &QPushButton::clicked, this, &TEnterForm::Ok);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(GroupBox, qOverload<int>(&QComboBox::activated), this, &TEnterForm::GroupChosen);
    connect(NameBox, qOverload<int>(&QComboBox::activated), this, &TEnterForm::RoomChosen);
    for (QWidget* w : std::initializer_list<QWidget*>{GroupBox, NameBox, PassEdit, CodeEdit})
        w->setEnabled(false);
}

// Only one form is kept, in Ui().EnterForm. A new one is built only when that pointer is null.
TEnterForm* TEnterForm::Open(session::TDM& dm) {
    if (!Ui().EnterForm) Ui().EnterForm = new TEnterForm(dm);
    Ui().EnterForm->show();
    return Ui().EnterForm;
}

void TEnterForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only user types "3" and "2" see the Invisible box. Ok also checks that it is visible, so a
    // checked but hidden box still sends "0".
    InvBox->setVisible(m_dm.UserType == "3" || m_dm.UserType == "2");
    // Groups are asked for again on each showing. AddGroup drops names it already holds, so
    // repeated answers add nothing twice.
    m_dm.SendCmd("GetGroups", {m_dm.OwnNick});
}

void TEnterForm::keyPressEvent(QKeyEvent* event) {
    // Both the main Return key and the keypad Enter key submit the form, the same as OK.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Ok();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TEnterForm::AddGroup(const QByteArray& name, int colour) {
    if (GroupBox->count() == 0) GroupBox->setEnabled(true);
    // Duplicates are found by exact display text, after the bytes are decoded.
    if (GroupBox->findText(FromAnsi(name), Qt::MatchExactly) >= 0) return;
    GroupBox->addItem(FromAnsi(name));
    // The colour is stored under ColourRole, where the ColourItemDelegate set in the constructor
    // finds it.
    GroupBox->setItemData(GroupBox->count() - 1, quint32(colour), ColourRole);
    // The first group is the one the box shows: its rooms are asked for at once, not only when the user
    // picks a group.
    if (GroupBox->count() == 1) GroupChosen();
}

void TEnterForm::AddRoom(const QByteArray& name, const QByteArray& users, const QByteArray& lock,
                         const QByteArray& status, int colour) {
    // A room whose name is already in the table, compared case-sensitively, is ignored entirely,
    // and NameBox is left unchanged.
    if (RoomsTable.Find("Name", name, Qt::CaseSensitive) >= 0) return;
    if (RoomsTable.IsEmpty()) {
        NameBox->setEnabled(true);
        CodeEdit->setEnabled(true);
    }
    // NameBox keeps arrival order while RoomsTable is re-sorted. The two are only ever matched by
    // name, so their orders need not agree.
    NameBox->addItem(FromAnsi(name));
    NameBox->setItemData(NameBox->count() - 1, quint32(colour), ColourRole);
    // Kept sorted on the user count, most first (compared as text, as the table always did).
    QList<QList<QByteArray>> rows;
    for (int r = 0; r < RoomsTable.RecordCount(); ++r)
        rows.append({RoomsTable.ValueAt(r, "Name"), RoomsTable.ValueAt(r, "Users"),
                     RoomsTable.ValueAt(r, "Status"), RoomsTable.ValueAt(r, "Lock")});
    rows.append({name, users, status, lock});
    std::stable_sort(rows.begin(), rows.end(), [](const QList<QByteArray>& a, const QList<QByteArray>& b) {
        // As text, "9" sorts above "12" because '9' > '1'. The stable sort keeps arrival order
        // among rooms with equal counts.
        return a[1].toLower() > b[1].toLower();
    });
    // The whole table is rebuilt on every added room.
    RoomsTable.Clear();
    for (const auto& row : rows)
        RoomsTable.AppendRow(row);
}

void TEnterForm::GroupChosen() {
    // Both lists are emptied first, so rooms of the previous group cannot mix with the answer to
    // the new GetRooms.
    NameBox->clear();
    RoomsTable.Clear();
    m_dm.SendCmd("GetRooms", {ToAnsi(GroupBox->currentText())});
}

void TEnterForm::RoomChosen() {
    const int row = RoomsTable.Find("Name", ToAnsi(NameBox->currentText()), Qt::CaseSensitive);
    // A name not found in the table counts as an unlocked room.
    const bool locked = row >= 0 && RoomsTable.ValueAt(row, "Lock") == "1";
    PassEdit->setEnabled(locked);
    if (locked) {
        PassEdit->setStyleSheet({});
        PassEdit->setFocus();
    } else {
        PassEdit->clear();
        // For an open room, any typed password is dropped and the greyed field shows that none is
        // needed.
        PassEdit->setStyleSheet(QStringLiteral("background: #C0C0C0"));
    }
}

void TEnterForm::Ok() {
    const QByteArray group = ToAnsi(GroupBox->currentText());
    const QByteArray room = ToAnsi(NameBox->currentText());
    // The lock state is read again here rather than trusted from RoomChosen, because the user may
    // have typed a room name without activating an entry.
    const int row = RoomsTable.Find("Name", room, Qt::CaseSensitive);
    const bool locked = row >= 0 && RoomsTable.ValueAt(row, "Lock") == "1";
    if (group.isEmpty()) return session::ShowMessage(session::DialogKind::Information, session::LangText(35));
    if (room.isEmpty()) return session::ShowMessage(session::DialogKind::Information, session::LangText(36));
    const QByteArray password = locked ? ToAnsi(PassEdit->text()) : QByteArray();
    if (locked && password.isEmpty())
        return session::ShowMessage(session::DialogKind::Information, session::LangText(34));
    // Password and admin code are stored before the confirmation below, so they stay stored even
    // if the user then declines.
    m_dm.RoomPassword = password;
    m_dm.RoomAdminCode = ToAnsi(CodeEdit->text());
    if (TChatForm* current = TChatForm::Current(m_dm)) {
        // Names are compared case-insensitively here, unlike the case-sensitive table lookups.
        const bool same = current->Room().compare(room, Qt::CaseInsensitive) == 0;
        // A locked room already joined is not entered again; an open one is re-joined on Yes.
        if (locked && same) return;
        if (!session::Dialogs().Ask(session::DialogKind::Confirmation,
                                    "Are you sure you want to leave this room and join the new one?"))
            return;
        // The current room is left before JoinRoom is sent.
        current->Leave();
    }
    m_dm.SendCmd("JoinRoom", {m_dm.OwnNick, group, room, password,
                              InvBox->isVisible() && InvBox->isChecked() ? "1" : "0", m_dm.RoomAdminCode});
}

} // namespace korvex::rooms
