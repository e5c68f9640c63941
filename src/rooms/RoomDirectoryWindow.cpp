/*
 * Runs the "Groups" window, a two-level browser: first the list of groups, then the rooms of one
 * group, with hidden inline panels for a room password and for creating a room. Showing or
 * refreshing empties a list and requests it again. addGroup() and addRoom() fill a MemoryTable and
 * the visible grid in the same order, so a grid row indexes its table. join() either opens a group
 * or joins the selected room, which may first leave the current room after a confirmation.
 */
#include "rooms/RoomDirectoryWindow.h"

#include "net/Command.h"
#include "net/FramedConnection.h"
#include "platform/WindowPlacement.h"
#include "rooms/ColourItems.h"
#include "rooms/Rooms.h"
#include "rooms/RoomWindow.h"
#include "rooms/CreateRoomDialog.h"
#include "session/Dialogs.h"
#include "session/ClientContext.h"
#include "net/Protocol.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace korvex::rooms {

using session::fromAnsi;
using session::toAnsi;

namespace {

// Asked before any join that would leave the room currently entered.
constexpr char kLeaveQuestion[] = "Are you sure you want to leave this room and join the new one?";

// Builds a read-only grid that selects single whole rows and has no row numbers, with each column
// listed in widths sized as below.
QTableWidget* makeGrid(QWidget* parent, const QStringList& titles, const QList<int>& widths) {
    auto* grid = new QTableWidget(0, int(titles.size()), parent);
    grid->setHorizontalHeaderLabels(titles);
    // Never narrower than the column's title (a "Rooms" cut to "Ro..." at 44 pixels).
    for (int i = 0; i < widths.size(); ++i)
        grid->setColumnWidth(i, std::max(widths[i], grid->horizontalHeader()->sectionSizeHint(i)));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    return grid;
}

// Keeps the colour number on the item under kColourRole, next to the converted name; both grids
// put a ColourItemDelegate on the column that holds these items.
QTableWidgetItem* nameItem(const QByteArray& name, int colour) {
    auto* item = new QTableWidgetItem(fromAnsi(name));
    item->setData(kColourRole, quint32(colour));
    return item;
}

// Draws the padlock for locked rooms at run time: a grey shackle arc over a gold body on a
// transparent 16×16 pixmap.
QIcon lockIcon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.drawArc(4, 1, 8, 9, 0, 180 * 16);
    p.fillRect(3, 7, 10, 8, QColor(200, 160, 0));
    return QIcon(pm);
}

} // namespace

// Both grids sit in the layout together, but only one is shown at a time; roomsGrid stays hidden
// until addRoom() shows it.
RoomDirectoryWindow::RoomDirectoryWindow(session::ClientContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx) {
    setWindowTitle("Groups");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(500, 400);

    groupsGrid = makeGrid(this, {"Groups", "Rooms"}, {410, 44});
    groupsGrid->setObjectName("GroupsGrid");
    groupsGrid->setItemDelegateForColumn(0, new ColourItemDelegate(groupsGrid));
    // The rooms grid's first column has no title and holds only the lock icon.
    roomsGrid = makeGrid(this, {"", "Room Name", "Users"}, {16, 385, 65});
    roomsGrid->setObjectName("RoomsGrid");
    roomsGrid->setItemDelegateForColumn(1, new ColourItemDelegate(roomsGrid));
    roomsGrid->hide();
    // A double click runs the same join() as the button, so on the groups grid it opens the group
    // and on the rooms grid it joins the room.
    connect(groupsGrid, &QTableWidget::cellDoubleClicked, this, [this] { join(); });
    connect(roomsGrid, &QTableWidget::cellDoubleClicked, this, [this] { join(); });

    auto* joinButton = new QPushButton("Join", this);
    connect(joinButton, &QPushButton::clicked, this, &RoomDirectoryWindow::join);
    auto* refresh = new QPushButton("Refresh", this);
    connect(refresh, &QPushButton::clicked, this, &RoomDirectoryWindow::refresh);
    auto* groups = new QPushButton("Groups", this);
    connect(groups, &QPushButton::clicked, this, &RoomDirectoryWindow::backToGroups);
    createButton = new QPushButton("Create", this);
    createButton->hide();
    connect(createButton, &QPushButton::clicked, this, &RoomDirectoryWindow::createRoom);
    invisibleBox = new QCheckBox("Invisible", this);

    // The password and creation panels are hidden parts of this window's layout, shown below the
    // buttons when needed; autofill gives them an opaque background.
    passPanel = new QWidget(this);
    passPanel->setAutoFillBackground(true);
    auto* passLayout = new QFormLayout(passPanel);
    passLayout->addRow(new QLabel("Enter Pasword", passPanel));
    passEdit = new QLineEdit(passPanel);
    passEdit->setEchoMode(QLineEdit::Password);
    passLayout->addRow("Password:", passEdit);
    auto* passOk = new QPushButton("OK", passPanel);
    auto* passClose = new QPushButton("Close", passPanel);
    passLayout->addRow(passOk, passClose);
    connect(passOk, &QPushButton::clicked, this, &RoomDirectoryWindow::passOk);
    connect(passEdit, &QLineEdit::returnPressed, this, &RoomDirectoryWindow::passOk);
    connect(passClose, &QPushButton::clicked, passPanel, &QWidget::hide);
    passPanel->hide();

    newPanel = new QWidget(this);
    newPanel->setAutoFillBackground(true);
    auto* newLayout = new QFormLayout(newPanel);
    newLayout->addRow(new QLabel("Create New Room", newPanel));
    nameEdit = new QLineEdit(newPanel);
    newLayout->addRow("Room Name:", nameEdit);
    lockBox = new QCheckBox("Locked", newPanel);
    newLayout->addRow(lockBox);
    newPassEdit = new QLineEdit(newPanel);
    newLayout->addRow("Password:", newPassEdit);
    passwordBox = new QCheckBox("Permanent Room", newPanel);
    newLayout->addRow(passwordBox);
    codeEdit = new QLineEdit(newPanel);
    newLayout->addRow("Admin Code:", codeEdit);
    bannerUrlEdit = new QLineEdit(newPanel);
    newLayout->addRow("Banner Image URL:", bannerUrlEdit);
    bannerClickEdit = new QLineEdit(newPanel);
    newLayout->addRow("Banner Click URL:", bannerClickEdit);
    auto* newOk = new QPushButton("OK", newPanel);
    auto* newClose = new QPushButton("Close", newPanel);
    newLayout->addRow(newOk, newClose);
    connect(newOk, &QPushButton::clicked, this, &RoomDirectoryWindow::newOk);
    connect(nameEdit, &QLineEdit::returnPressed, this, &RoomDirectoryWindow::newOk);
    connect(newClose, &QPushButton::clicked, newPanel, &QWidget::hide);
    connect(lockBox, &QCheckBox::toggled, this, &RoomDirectoryWindow::lockChanged);
    // Run once by hand so the password field starts disabled and greyed, matching the unchecked
    // box.
    lockChanged();
    newPanel->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(joinButton);
    buttons->addWidget(refresh);
    buttons->addWidget(groups);
    buttons->addWidget(createButton);
    buttons->addStretch();
    buttons->addWidget(invisibleBox);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(groupsGrid, 1);
    layout->addWidget(roomsGrid, 1);
    layout->addLayout(buttons);
    layout->addWidget(passPanel);
    layout->addWidget(newPanel);
}

RoomDirectoryWindow::~RoomDirectoryWindow() = default;

// Only one directory window exists, held in ui().roomDirectory; opening it first closes any open
// create-room dialog.
RoomDirectoryWindow* RoomDirectoryWindow::open(session::ClientContext& ctx) {
    if (ui().createRoomDialog) ui().createRoomDialog->close();
    if (!ui().roomDirectory) ui().roomDirectory = new RoomDirectoryWindow(ctx);
    RoomDirectoryWindow* f = ui().roomDirectory;
    f->show();
    f->raise();
    return f;
}

void RoomDirectoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The creation panel's banner fields are enabled only for paid or staff accounts, re-checked
    // on each show.
    const bool paid = session::isPaidOrStaff(m_ctx.state.accountType);
    bannerUrlEdit->setEnabled(paid);
    bannerClickEdit->setEnabled(paid);
    // Every show empties the groups list and requests it again, so rows from an earlier opening
    // are not kept.
    groupsTable.clear();
    groupsGrid->setRowCount(0);
    m_ctx.connection.send(net::toServer::GetGroups::OwnNick(m_ctx.state.ownNick));
    // The window is moved back inside the screen's work area if it lies partly outside it.
    if (const QScreen* screen = this->screen())
        setGeometry(platform::keepInsideWorkArea(geometry(), screen->availableGeometry()));
    // Only staff see the Invisible box, and invisibleFlag() ignores the box while it is hidden.
    invisibleBox->setVisible(session::isStaff(m_ctx.state.accountType));
}

void RoomDirectoryWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        roomsGrid->hide();
        groupsGrid->show();
        setWindowTitle("Groups"); // the caption names a group only while its rooms are listed
        return;
    }
    // Enter joins only while a grid has focus; with focus elsewhere, such as on a button, the key
    // is passed on to QWidget.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (groupsGrid->hasFocus() || roomsGrid->hasFocus())) {
        join();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RoomDirectoryWindow::addGroup(const QByteArray& name, const QByteArray& rooms, int colour,
                                   bool noUserRooms) {
    // A group name already present (compared case-sensitively) is ignored, so a repeated answer
    // adds no duplicate row.
    if (groupsTable.find("Name", name, Qt::CaseSensitive) >= 0) return;
    groupsTable.append({{"Name", name},
                        {"Groups", rooms},
                        {"GroupColour", QByteArray::number(colour)},
                        {"NoUserRooms", noUserRooms ? "1" : "0"}});
    const int row = groupsGrid->rowCount();
    groupsGrid->insertRow(row);
    groupsGrid->setItem(row, 0, nameItem(name, colour));
    groupsGrid->setItem(row, 1, new QTableWidgetItem(fromAnsi(rooms)));
    // The table cursor goes back to the first record after each append. The first grid row is
    // selected only when no row is current yet, so a choice the user has made survives rows that
    // arrive later.
    groupsTable.first();
    if (groupsGrid->currentRow() < 0) groupsGrid->selectRow(0);
}

void RoomDirectoryWindow::addRoom(const QByteArray& name, const QByteArray& users, const QByteArray& lock,
                        const QByteArray& status, int colour) {
    // A name of "NO" or an empty name adds no row, but the rooms view below is still shown; a
    // group without rooms thus opens an empty list with the Create button.
    if (name != "NO" && !name.isEmpty() && roomsTable.find("Name", name, Qt::CaseSensitive) < 0) {
        roomsTable.append({{"Name", name},
                           {"Users", users},
                           {"Lock", lock},
                           {"Status", status},
                           {"RoomColour", QByteArray::number(colour)}});
        const int row = roomsGrid->rowCount();
        roomsGrid->insertRow(row);
        auto* lockItem = new QTableWidgetItem;
        if (lock == "1") lockItem->setIcon(lockIcon());
        roomsGrid->setItem(row, 0, lockItem);
        roomsGrid->setItem(row, 1, nameItem(name, colour));
        roomsGrid->setItem(row, 2, new QTableWidgetItem(fromAnsi(users)));
        roomsTable.first();
        if (roomsGrid->currentRow() < 0) roomsGrid->selectRow(0);
    }
    // The view switches here, not in join(), so it changes only once addRoom() is first called for
    // the requested group.
    createButton->show();
    groupsGrid->hide();
    roomsGrid->show();
}

void RoomDirectoryWindow::hideNewPanel() {
    newPanel->hide();
}

QByteArray RoomDirectoryWindow::currentGroup() const {
    return m_group;
}

QByteArray RoomDirectoryWindow::selectedRoom() const {
    // The grid row indexes roomsTable directly, which holds because both are filled and cleared
    // together.
    const int row = roomsGrid->currentRow();
    return row >= 0 ? roomsTable.valueAt(row, "Name") : QByteArray();
}

QByteArray RoomDirectoryWindow::newRoomPassword() const {
    // An unchecked Locked box sends an empty password, even if text was typed.
    return lockBox->isChecked() ? toAnsi(newPassEdit->text()) : QByteArray();
}

bool RoomDirectoryWindow::roomsShown() const {
    // Uses isHidden() rather than isVisible(), so the answer stays right while the whole window is
    // hidden.
    return !roomsGrid->isHidden();
}

void RoomDirectoryWindow::selectGroup(int row) {
    groupsGrid->selectRow(row);
    // Sets both the selection and the current cell, because join() and selectedRoom() read
    // currentRow(), not the selection.
    groupsGrid->setCurrentCell(row, 0);
}

void RoomDirectoryWindow::selectRoom(int row) {
    roomsGrid->selectRow(row);
    roomsGrid->setCurrentCell(row, 1);
}

QByteArray RoomDirectoryWindow::invisibleFlag() const {
    // Gives "1" only when the box is both shown (staff only) and ticked; a ticked box that is
    // hidden gives "0".
    return invisibleBox->isVisible() && invisibleBox->isChecked() ? "1" : "0";
}

// Returns whether the join may go on. With no current room there is nothing to leave. Re-entering
// the same room, compared case-insensitively, is refused unless askEvenIfSame is set. Otherwise a
// declined confirmation refuses, and an accepted one leaves the room before the caller joins.
bool RoomDirectoryWindow::leaveCurrentRoomFor(const QByteArray& room, bool askEvenIfSame) {
    RoomWindow* current = RoomWindow::current(m_ctx);
    if (!current) return true;
    if (!askEvenIfSame && current->room().compare(room, Qt::CaseInsensitive) == 0) return false;
    if (!session::dialogs().ask(session::DialogKind::Confirmation, kLeaveQuestion)) return false;
    current->leave();
    return true;
}

// Group and room are read at send time from m_group and the rooms grid's current row; they are not
// passed in.
void RoomDirectoryWindow::sendJoin(const QByteArray& password) {
    m_ctx.connection.send(
        net::toServer::JoinRoom::OwnNick(m_ctx.state.ownNick), net::toServer::JoinRoom::Group(m_group),
        net::toServer::JoinRoom::Room(selectedRoom()), net::toServer::JoinRoom::Password(password),
        net::toServer::JoinRoom::Invisible(invisibleFlag()));
}

void RoomDirectoryWindow::join() {
    // While the groups grid shows, join() only opens the selected group: it records the group,
    // empties the rooms list and requests that group's rooms; addRoom() then switches the view.
    if (!roomsShown()) {
        const int row = groupsGrid->currentRow();
        if (row < 0) return;
        m_group = groupsTable.valueAt(row, "Name");
        groupsTable.setRecNo(row);
        setWindowTitle("Groups - " + fromAnsi(m_group));
        roomsTable.clear();
        roomsGrid->setRowCount(0);
        m_ctx.connection.send(net::toServer::GetRooms::Group(m_group));
        return;
    }
    const int row = roomsGrid->currentRow();
    if (row < 0) return;
    const QByteArray room = roomsTable.valueAt(row, "Name");
    // Choosing the room already entered does nothing, before any password prompt or question.
    if (RoomWindow* current = RoomWindow::current(m_ctx))
        if (current->room().compare(room, Qt::CaseInsensitive) == 0) return;
    // A locked room stops here and opens the password panel; passOk() continues the join.
    if (roomsTable.valueAt(row, "Lock") == "1") {
        passEdit->clear();
        passPanel->show();
        passEdit->setFocus();
        return;
    }
    // askEvenIfSame is true, but the same room was already ruled out above, so this only asks
    // before leaving another room.
    if (!leaveCurrentRoomFor(room, true)) return;
    // Joining an unlocked room clears any stored password and admin code from an earlier locked
    // join.
    m_ctx.state.roomPassword.clear();
    m_ctx.state.roomAdminCode.clear();
    sendJoin({});
}

void RoomDirectoryWindow::passOk() {
    const QByteArray room = selectedRoom();
    // Here the room already entered is refused without asking.
    if (!leaveCurrentRoomFor(room, false)) return;
    const QByteArray password = toAnsi(passEdit->text());
    // The password is kept in the session state as well as sent, and any admin code is dropped.
    m_ctx.state.roomPassword = password;
    m_ctx.state.roomAdminCode.clear();
    sendJoin(password);
    passPanel->hide();
}

void RoomDirectoryWindow::refresh() {
    // Refresh reloads whichever list is on screen; for rooms it keeps the chosen group.
    if (roomsShown()) {
        roomsTable.clear();
        roomsGrid->setRowCount(0);
        m_ctx.connection.send(net::toServer::GetRooms::Group(m_group));
    } else {
        groupsTable.clear();
        groupsGrid->setRowCount(0);
        m_ctx.connection.send(net::toServer::GetGroups::OwnNick(m_ctx.state.ownNick));
    }
}

// Going back keeps roomsTable and m_group; the next join() on a group resets them.
void RoomDirectoryWindow::backToGroups() {
    roomsGrid->hide();
    groupsGrid->show();
    createButton->hide();
    setWindowTitle("Groups");
}

void RoomDirectoryWindow::createRoom() {
    // The group's NoUserRooms flag, stored by addGroup(), is looked up by name; a group no longer
    // in the table counts as allowing user rooms.
    const int row = groupsTable.find("Name", m_group, Qt::CaseSensitive);
    const bool noUserRooms = row >= 0 && groupsTable.valueAt(row, "NoUserRooms") == "1";
    if (noUserRooms && !session::isStaff(m_ctx.state.accountType)) {
        session::showMessage(session::DialogKind::Warning,
                             "User rooms may not be created within the group \"" + fromAnsi(m_group) + "\"");
        return;
    }
    codeEdit->setEnabled(true);
    // The Permanent Room box is offered only to administrators and is unticked whenever it is
    // hidden, so newOk() sends "1" only for them.
    passwordBox->setVisible(m_ctx.state.accountType == session::AccountType::Administrator);
    if (passwordBox->isHidden()) passwordBox->setChecked(false);
    newPanel->show();
    nameEdit->setFocus();
}

void RoomDirectoryWindow::lockChanged() {
    newPassEdit->setEnabled(lockBox->isChecked());
    // A disabled password field is also shaded grey through a style sheet.
    newPassEdit->setStyleSheet(lockBox->isChecked() ? QString() : QStringLiteral("background: #C0C0C0"));
}

void RoomDirectoryWindow::newOk() {
    const QByteArray name = toAnsi(nameEdit->text());
    if (name.isEmpty()) return;
    // A locked room without a password could never be entered; refuse it as the creation window does.
    if (lockBox->isChecked() && newPassEdit->text().isEmpty()) {
        session::showMessage(session::DialogKind::Information,
                             session::langText(session::TextId::RoomPasswordMissing));
        return;
    }
    // Without an active connection, neither the room nor its banner is sent.
    if (!m_ctx.connection.active()) return;
    using namespace net::toServer;
    // The room request is sent as one pre-built command text. The banner follows as a separate
    // "SetRoomBanner" command, and only when an image address was given.
    m_ctx.connection.sendCommandText(net::buildCommand(
        NewRoom::Group(m_group), NewRoom::Room(name), NewRoom::Password(newRoomPassword()),
        NewRoom::OwnNick(m_ctx.state.ownNick), NewRoom::Permanent(passwordBox->isChecked() ? "1" : "0"),
        NewRoom::AdminCode(toAnsi(codeEdit->text()))));
    const QByteArray banner = toAnsi(bannerUrlEdit->text());
    // The banner fields go by position: room name, the escaped image and click addresses, and an
    // empty last field.
    if (!banner.isEmpty())
        m_ctx.connection.send(
            "SetRoomBanner",
            {name, net::escapeField(banner), net::escapeField(toAnsi(bannerClickEdit->text())), {}});
}

} // namespace korvex::rooms
