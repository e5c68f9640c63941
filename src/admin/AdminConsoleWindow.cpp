/*
 * Builds the administrator console as a four-tab Qt window over an AdminConsole model that holds
 * every value and sends every command. Before an action, takeValues copies the user-facing
 * controls into the model. When the model emits changed, showValues redraws all controls from it,
 * so the model, not the widgets, is the source of truth. m_showing is raised whenever the window
 * switches tabs itself, so only tab changes made by the user reach pageSelected. The three group
 * boxes ask the model for rooms, and choosing a room in the properties box loads that room's
 * colour, painting flag and codec into the controls.
 */
#include "admin/AdminConsoleWindow.h"

#include "admin/AdminConsole.h"
#include "platform/Colour.h"
#include "session/ClientContext.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace korvex::admin {

using session::fromAnsi;
using session::toAnsi;

namespace {

// The parent is also the connection's context object, so the click handler is dropped together
// with the page that owns the button.
QPushButton* button(QWidget* parent, const QString& text, std::function<void()> f) {
    auto* b = new QPushButton(text, parent);
    QObject::connect(b, &QPushButton::clicked, parent, [f = std::move(f)] { f(); });
    return b;
}

// Colours are 0x00BBGGRR values, as the server stores them.
QColor fromColorRef(int v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }
// Inverse of fromColorRef: for red 0x12, green 0x34, blue 0x56 it packs 0x563412, blue in the high
// byte.
int toColorRef(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// The "colour" property stores the integer next to its look. takeValues and the colour buttons
// read it back, so the panel holds the user colour between a pick and an update. For example,
// 0x0000FF is shown as "#ff0000".
void paintPanel(QLabel* panel, int colour) {
    panel->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;").arg(fromColorRef(colour).name()));
    panel->setProperty("colour", colour);
}

// Refills the box and selects the previous text again if it is still in the list; otherwise
// findText gives -1 and nothing is selected. The blocker stays active until return, so neither the
// refill nor the reselection fires currentTextChanged, and the roomBox2 handler does not run on a
// refill.
void setItems(QComboBox* box, const QList<QByteArray>& items) {
    const QString current = box->currentText();
    QSignalBlocker block(box);
    box->clear();
    for (const QByteArray& i : items) box->addItem(fromAnsi(i));
    box->setCurrentIndex(box->findText(current));
}

// Converts the shown text back to the byte encoding the model and commands use.
QByteArray text(const QComboBox* box) { return toAnsi(box->currentText()); }

} // namespace

// The console is a child of this widget, so it lives exactly as long as the window; the lambdas
// that capture it by reference depend on that.
AdminConsoleWindow::AdminConsoleWindow(session::ClientContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_console(new AdminConsole(ctx, this)) {
    setWindowTitle(QStringLiteral("Admins Pack"));
    pages = new QTabWidget(this);
    pages->addTab(usersPage(), QStringLiteral("Users"));
    pages->addTab(blackListPage(), QStringLiteral("Black List"));
    pages->addTab(informationPage(), QStringLiteral("Information"));
    pages->addTab(advertisingPage(), QStringLiteral("Advertising"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    // User tab switches are forwarded to the console; switches made by showConsole and
    // onPageRequested are not.
    connect(pages, &QTabWidget::currentChanged, this, [this](int page) {
        if (!m_showing) m_console->pageSelected(page);
    });
    // Every answer the model handles ends in a redraw of all controls.
    connect(m_console, &AdminConsole::changed, this, &AdminConsoleWindow::showValues);
    // What the user types and ticks reaches the console at once: an answer arriving meanwhile redraws the
    // controls from it.
    for (QLineEdit* e : {nameEdit, blackName, blackIp, blackMac})
        connect(e, &QLineEdit::textEdited, this, &AdminConsoleWindow::takeValues);
    for (QCheckBox* c : {noText, noVideo, noVoice, notAll})
        connect(c, &QCheckBox::clicked, this, &AdminConsoleWindow::takeValues);
    // activated fires only on a user's choice, so showValues setting the indexes does not loop
    // back into takeValues.
    for (QComboBox* b : {typeBox, dayBox, monthBox, yearBox})
        connect(b, &QComboBox::activated, this, &AdminConsoleWindow::takeValues);
    connect(m_console, &AdminConsole::pageRequested, this, &AdminConsoleWindow::onPageRequested);
    // Hides "Get URL" and "Send Popup" until a store is set; the buttons already exist because
    // advertisingPage ran above.
    setAdvertisementStore(nullptr);
    showValues();
}

// The store is not owned here. Both advertisement buttons are visible exactly when a store is
// present.
void AdminConsoleWindow::setAdvertisementStore(AdvertisementStore* store) {
    m_console->setAdvertisementStore(store);
    getUrlButton->setVisible(store != nullptr);
    sendPopupButton->setVisible(store != nullptr);
}

// Outside ban mode, every showing starts on the Users page with the name box focused. The model's
// shown() runs only after the window is visible.
void AdminConsoleWindow::showConsole() {
    m_showing = true;
    if (!m_console->banMode) pages->setCurrentIndex(AdminConsole::UsersPage);
    m_showing = false;
    show();
    raise();
    activateWindow();
    m_console->shown();
    if (!m_console->banMode) nameEdit->setFocus();
}

void AdminConsoleWindow::onPageRequested(int page) {
    // "Ban": the black-list page alone, for the life of this console.
    m_showing = true;
    pages->setCurrentIndex(page);
    // Only the Black List and Advertising tabs stay visible.
    pages->setTabVisible(AdminConsole::UsersPage, false);
    pages->setTabVisible(AdminConsole::InformationPage, false);
    m_showing = false;
    showValues();
}

// A Return or Enter key press that reaches the window acts as "Get Info" for the name currently
// typed; every other key gets the default handling.
void AdminConsoleWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        takeValues();
        m_console->getInfo();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A cancelled dialog returns an invalid colour, so the current value is kept.
int AdminConsoleWindow::pickColour(int current) {
    const QColor c = QColorDialog::getColor(fromColorRef(current), this);
    return c.isValid() ? toColorRef(c) : current;
}

// The model from the controls, before each action.
void AdminConsoleWindow::takeValues() {
    AdminConsole& a = *m_console;
    // Names are trimmed, so " bob " is sent as "bob".
    a.userName = toAnsi(nameEdit->text().trimmed());
    a.noText = noText->isChecked();
    a.noVideo = noVideo->isChecked();
    a.noVoice = noVoice->isChecked();
    a.notAll = notAll->isChecked();
    // currentIndex is -1 when nothing is selected; clamping turns that into 0, which for the date
    // boxes is the blank item.
    a.typeIndex = std::max(0, typeBox->currentIndex());
    a.dayIndex = std::max(0, dayBox->currentIndex());
    a.monthIndex = std::max(0, monthBox->currentIndex());
    a.yearIndex = std::max(0, yearBox->currentIndex());
    // The user colour comes from the panel's property, not from any dialog.
    a.userColour = userColourPanel->property("colour").toInt();
    a.blackName = toAnsi(blackName->text().trimmed());
    a.blackIp = toAnsi(blackIp->text().trimmed());
    a.blackMac = toAnsi(blackMac->text().trimmed());
}

// Overwrites every control, typed text included. Edits and ticks reach the model at once through
// the constructor's connections, so they survive this redraw.
void AdminConsoleWindow::showValues() {
    const AdminConsole& a = *m_console;
    nameEdit->setText(fromAnsi(a.userName));
    noText->setChecked(a.noText);
    noVideo->setChecked(a.noVideo);
    noVoice->setChecked(a.noVoice);
    notAll->setChecked(a.notAll);
    typeBox->setCurrentIndex(a.typeIndex);
    dayBox->setCurrentIndex(a.dayIndex);
    monthBox->setCurrentIndex(a.monthIndex);
    yearBox->setCurrentIndex(a.yearIndex);
    paintPanel(userColourPanel, a.userColour);
    statusLabel->setText(a.statusText);
    // A status of "No such nickname" is shown black, an online user green, and an offline user
    // red.
    statusLabel->setStyleSheet(!a.statusKnown   ? QStringLiteral("color: black")
                               : a.statusOnline ? QStringLiteral("color: #008000")
                                                : QStringLiteral("color: red"));
    ipLabel->setText(a.ipText);
    passwordLabel->setText(a.passwordText);
    groupLabel->setText(a.groupText);
    roomLabel->setText(a.roomText);
    macLabel->setText(a.macText);
    emailLabel->setText(a.emailText);
    pcIdLabel->setText(a.pcIdText);
    onlineLabel->setText(a.onlineCount);
    QList<QByteArray> groupNames;
    for (const auto& g : a.groups) groupNames << g.name;
    // All three group boxes show the same group list, each keeping its own selection.
    for (QComboBox* box : {groupBox, groupBox2, groupBox3}) setItems(box, groupNames);
    setItems(roomBox, a.roomBoxes[0]);
    setItems(roomBox2, a.roomBoxes[1]);
    setItems(roomBox3, a.roomBoxes[2]);
    blackName->setText(fromAnsi(a.blackName));
    blackIp->setText(fromAnsi(a.blackIp));
    blackMac->setText(fromAnsi(a.blackMac));
    // Each row's cells are recreated; the table takes ownership of the new items and deletes any
    // it replaces.
    blackTable->setRowCount(int(a.blackList.size()));
    for (int i = 0; i < a.blackList.size(); ++i) {
        const auto& r = a.blackList[i];
        const QByteArray cells[] = {r.name, r.ip, r.date, r.mac, r.pcId};
        for (int col = 0; col < 5; ++col) blackTable->setItem(i, col, new QTableWidgetItem(fromAnsi(cells[col])));
    }
    infoList->clear();
    for (const QByteArray& line : a.announcements) infoList->addItem(fromAnsi(line));
    // An empty model URL leaves whatever is in the edit box.
    if (!a.advertisementUrl.isEmpty()) urlEdit->setText(fromAnsi(a.advertisementUrl));
}

QWidget* AdminConsoleWindow::usersPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    AdminConsole& a = *m_console;
    // Wraps an action so the model first takes the current control values. Room and group buttons
    // skip it because they pass the box texts directly.
    auto act = [this](std::function<void()> f) {
        return [this, f] {
            takeValues();
            f();
        };
    };

    nameEdit = new QLineEdit(page);
    grid->addWidget(new QLabel(QStringLiteral("User Name:"), page), 0, 0);
    grid->addWidget(nameEdit, 0, 1);
    // a refers to the console, which the window owns, so the reference stays valid for every
    // button on this page.
    grid->addWidget(button(page, QStringLiteral("Get Info"), act([&a] { a.getInfo(); })), 0, 2);
    statusLabel = new QLabel(page);
    grid->addWidget(statusLabel, 0, 3);

    auto* info = new QFormLayout;
    ipLabel = new QLabel(page);
    passwordLabel = new QLabel(page);
    groupLabel = new QLabel(page);
    roomLabel = new QLabel(page);
    macLabel = new QLabel(page);
    emailLabel = new QLabel(page);
    pcIdLabel = new QLabel(page);
    onlineLabel = new QLabel(page);
    info->addRow(QStringLiteral("User IP:"), ipLabel);
    info->addRow(QStringLiteral("User Password:"), passwordLabel);
    info->addRow(QStringLiteral("User in Group:"), groupLabel);
    info->addRow(QStringLiteral("Room:"), roomLabel);
    info->addRow(QStringLiteral("User MAC:"), macLabel);
    info->addRow(QStringLiteral("User Email:"), emailLabel);
    info->addRow(QStringLiteral("PC ID:"), pcIdLabel);
    info->addRow(QStringLiteral("All OnLine Users"), onlineLabel);
    grid->addLayout(info, 1, 0, 1, 2);

    auto* user = new QVBoxLayout;
    noText = new QCheckBox(QStringLiteral("No text"), page);
    noVideo = new QCheckBox(QStringLiteral("No Video"), page);
    noVoice = new QCheckBox(QStringLiteral("No Voice"), page);
    notAll = new QCheckBox(QStringLiteral("Not All"), page);
    for (QCheckBox* c : {noText, noVideo, noVoice, notAll}) user->addWidget(c);
    user->addWidget(button(page, QStringLiteral("Update Red Dot"), act([&a] { a.updateRedDot(); })));
    typeBox = new QComboBox(page);
    typeBox->addItems(AdminConsole::typeItems());
    dayBox = new QComboBox(page);
    dayBox->addItems(AdminConsole::dayItems());
    monthBox = new QComboBox(page);
    monthBox->addItems(AdminConsole::monthItems());
    yearBox = new QComboBox(page);
    yearBox->addItems(AdminConsole::yearItems());
    auto* dates = new QHBoxLayout;
    for (QComboBox* b : {typeBox, dayBox, monthBox, yearBox}) dates->addWidget(b);
    user->addLayout(dates);
    user->addWidget(button(page, QStringLiteral("Update user type"), act([&a] { a.updateUserType(); })));
    userColourPanel = new QLabel(page);
    userColourPanel->setMinimumSize(24, 16);
    user->addWidget(userColourPanel);
    // Not wrapped in act: the panel must be repainted before takeValues reads its property.
    // Nothing is sent until "Update User Color".
    user->addWidget(button(page, QStringLiteral("Select User Color"), [this] {
        paintPanel(userColourPanel, pickColour(userColourPanel->property("colour").toInt()));
        takeValues();
    }));
    user->addWidget(button(page, QStringLiteral("Update User Color"), act([&a] { a.updateUserColour(); })));
    user->addWidget(button(page, QStringLiteral("Delete from base"), act([&a] { a.deleteUser(); })));
    user->addWidget(button(page, QStringLiteral("Global Kick"), act([&a] { a.globalKick(); })));
    closeText = new QLineEdit(page);
    auto* close = new QHBoxLayout;
    // The close text is not a model field, so it is passed straight to closeSocket.
    close->addWidget(button(page, QStringLiteral("Close Socket"),
                            act([this, &a] { a.closeSocket(toAnsi(closeText->text())); })));
    close->addWidget(closeText);
    user->addLayout(close);
    grid->addLayout(user, 1, 2, 1, 2);

    // Groups and rooms: delete, properties, teleport.
    auto* rooms = new QGridLayout;
    groupBox = new QComboBox(page);
    roomBox = new QComboBox(page);
    groupBox2 = new QComboBox(page);
    roomBox2 = new QComboBox(page);
    groupBox3 = new QComboBox(page);
    roomBox3 = new QComboBox(page);
    codecList = new QComboBox(page);
    codecList->addItems(AdminConsole::codecItems());
    // No codec is shown until a room is chosen in the properties box.
    codecList->setCurrentIndex(-1);
    noUserRooms = new QCheckBox(QStringLiteral("No user created rooms allowed in group"), page);
    noPainting = new QCheckBox(QStringLiteral("Disable painting in room"), page);
    // Painting applies to a room, so the box stays disabled until a known room is selected.
    noPainting->setEnabled(false);
    groupColourPanel = new QLabel(page);
    roomColourPanel = new QLabel(page);
    paintPanel(groupColourPanel, 0);
    paintPanel(roomColourPanel, 0);
    // The second value is the box number askRooms expects: 0 delete, 1 properties, 2 teleport.
    const std::pair<QComboBox*, int> groupBoxes[] = {{groupBox, 0}, {groupBox2, 1}, {groupBox3, 2}};
    for (const auto& entry : groupBoxes) {
        // Named copies: clang 14 cannot capture structured bindings.
        QComboBox* box = entry.first;
        const int index = entry.second;
        connect(box, &QComboBox::activated, this, [this, box, index] {
            // Choosing a group in the properties box loads that group's colour and room flag, and
            // clears the room-level controls until the new room list arrives and a room is picked.
            if (index == 1) {
                const auto* g = m_console->group(text(box));
                m_groupColour = g ? g->colour : 0;
                paintPanel(groupColourPanel, m_groupColour);
                noUserRooms->setChecked(g && g->noUserRooms);
                codecList->setCurrentIndex(-1);
                noPainting->setChecked(false);
                noPainting->setEnabled(false);
            }
            m_console->askRooms(index, text(box));
        });
    }
    // Runs when the user picks a room. It finds the first model room with that name and selects
    // the codec item whose code matches the room's codec ignoring case. When several items match,
    // the last one wins; when none match, nothing is selected.
    connect(roomBox2, &QComboBox::currentTextChanged, this, [this] {
        const auto* r = m_console->room(text(roomBox2));
        m_roomColour = r ? r->colour : 0;
        paintPanel(roomColourPanel, m_roomColour);
        noPainting->setEnabled(r != nullptr);
        noPainting->setChecked(r && r->paintOff);
        int codec = -1;
        if (r)
            for (int i = 0; i < codecList->count(); ++i)
                if (AdminConsole::codecCode(codecList->itemText(i)).compare(r->codec, Qt::CaseInsensitive) == 0)
                    codec = i;
        codecList->setCurrentIndex(codec);
    });
    rooms->addWidget(groupBox, 0, 0);
    rooms->addWidget(roomBox, 0, 1);
    // Sends both texts; which of the two the model deletes is decided in deleteGroupOrRoom.
    rooms->addWidget(button(page, QStringLiteral("Delete"),
                            [this] { m_console->deleteGroupOrRoom(text(groupBox), text(roomBox)); }),
                     0, 2);
    rooms->addWidget(groupBox2, 1, 0);
    rooms->addWidget(roomBox2, 1, 1);
    rooms->addWidget(codecList, 2, 0, 1, 2);
    rooms->addWidget(button(page, QStringLiteral("Update Voice Codec"),
                            [this] {
                                // With no codec selected, an empty code is sent.
                                m_console->updateCodec(text(groupBox2), text(roomBox2),
                                                       codecList->currentIndex() < 0
                                                           ? QByteArray()
                                                           : AdminConsole::codecCode(codecList->currentText()));
                            }),
                     2, 2);
    rooms->addWidget(groupColourPanel, 3, 0);
    // The picked colour is kept in m_groupColour and sent only by "Update Group Color" for the
    // group in the properties box.
    rooms->addWidget(button(page, QStringLiteral("Select Group Color"),
                            [this] { paintPanel(groupColourPanel, m_groupColour = pickColour(m_groupColour)); }),
                     3, 1);
    rooms->addWidget(button(page, QStringLiteral("Update Group Color"),
                            [this] { m_console->updateGroupColour(text(groupBox2), m_groupColour); }),
                     3, 2);
    rooms->addWidget(roomColourPanel, 4, 0);
    // Same pattern for the room colour, applied to the properties box's group and room.
    rooms->addWidget(button(page, QStringLiteral("Select Room Color"),
                            [this] { paintPanel(roomColourPanel, m_roomColour = pickColour(m_roomColour)); }),
                     4, 1);
    rooms->addWidget(button(page, QStringLiteral("Update Room Color"),
                            [this] { m_console->updateRoomColour(text(groupBox2), text(roomBox2), m_roomColour); }),
                     4, 2);
    rooms->addWidget(button(page, QStringLiteral("Make Room Global"),
                            [this] { m_console->makeRoomGlobal(text(groupBox2), text(roomBox2), true); }),
                     5, 0);
    rooms->addWidget(button(page, QStringLiteral("Make Room Local"),
                            [this] { m_console->makeRoomGlobal(text(groupBox2), text(roomBox2), false); }),
                     5, 1);
    rooms->addWidget(noUserRooms, 6, 0, 1, 2);
    rooms->addWidget(button(page, QStringLiteral("Update"),
                            [this] { m_console->updateUserRooms(text(groupBox2), noUserRooms->isChecked()); }),
                     6, 2);
    rooms->addWidget(noPainting, 7, 0, 1, 2);
    rooms->addWidget(
        button(page, QStringLiteral("Update"),
               [this] { m_console->updatePainting(text(groupBox2), text(roomBox2), noPainting->isChecked()); }),
        7, 2);
    rooms->addWidget(groupBox3, 8, 0);
    rooms->addWidget(roomBox3, 8, 1);
    // Uses act so the model's userName is current when the user is moved to the chosen group and
    // room.
    rooms->addWidget(button(page, QStringLiteral("Move"),
                            act([this, &a] { a.move(text(groupBox3), text(roomBox3)); })),
                     8, 2);
    grid->addLayout(rooms, 2, 0, 1, 4);

    messageEdit = new QLineEdit(page);
    grid->addWidget(messageEdit, 3, 0, 1, 2);
    // The message box is not part of the model; its text is passed as it stands, untrimmed.
    grid->addWidget(button(page, QStringLiteral("Send (popup)"),
                           [this] { m_console->sendPopup(toAnsi(messageEdit->text())); }),
                    3, 2);
    grid->addWidget(button(page, QStringLiteral("Send (rooms)"),
                           [this] { m_console->sendToRooms(toAnsi(messageEdit->text())); }),
                    3, 3);
    return page;
}

QWidget* AdminConsoleWindow::blackListPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    blackTable = new QTableWidget(0, 5, page);
    blackTable->setHorizontalHeaderLabels({QStringLiteral("User Name"), QStringLiteral("IP"),
                                           QStringLiteral("Date Expired"), QStringLiteral("MAC"),
                                           QStringLiteral("PCID")});
    // Whole-row selection makes currentRow the row that "Edit" loads.
    blackTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells cannot be edited in place; changes go through the three boxes below.
    blackTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    blackTable->setTabKeyNavigation(false); // Tab goes on to the boxes and buttons below
    layout->addWidget(blackTable);
    auto* form = new QFormLayout;
    blackName = new QLineEdit(page);
    blackIp = new QLineEdit(page);
    blackMac = new QLineEdit(page);
    form->addRow(QStringLiteral("User Name:"), blackName);
    form->addRow(QStringLiteral("IP:"), blackIp);
    form->addRow(QStringLiteral("MAC:"), blackMac);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto act = [this](std::function<void()> f) {
        return [this, f] {
            takeValues();
            f();
        };
    };
    buttons->addWidget(button(page, QStringLiteral("Refresh"), [this] { m_console->refreshBlackList(); }));
    // currentRow is -1 when no row is current, and that value is passed to editBlackRow as it is.
    buttons->addWidget(button(page, QStringLiteral("Edit"), [this] {
        takeValues();
        m_console->editBlackRow(blackTable->currentRow());
    }));
    // Add, Save and Remove first take the three black-list boxes into the model.
    buttons->addWidget(button(page, QStringLiteral("Add"), act([this] { m_console->addBlack(); })));
    buttons->addWidget(button(page, QStringLiteral("Save"), act([this] { m_console->saveBlack(); })));
    buttons->addWidget(button(page, QStringLiteral("Remove"), act([this] { m_console->removeBlack(); })));
    layout->addLayout(buttons);
    return page;
}

QWidget* AdminConsoleWindow::informationPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    infoList = new QListWidget(page);
    infoEdit = new QLineEdit(page);
    layout->addWidget(infoList);
    layout->addWidget(infoEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button(page, QStringLiteral("Refresh"), [this] { m_console->refreshAnnouncements(); }));
    buttons->addWidget(
        button(page, QStringLiteral("Add"), [this] { m_console->addAnnouncement(toAnsi(infoEdit->text())); }));
    // Deletion is keyed by the selected line's text; with no current item nothing is sent.
    buttons->addWidget(button(page, QStringLiteral("Delete"), [this] {
        if (QListWidgetItem* item = infoList->currentItem()) m_console->deleteAnnouncement(toAnsi(item->text()));
    }));
    layout->addLayout(buttons);
    return page;
}

QWidget* AdminConsoleWindow::advertisingPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    urlEdit = new QLineEdit(page);
    layout->addWidget(urlEdit);
    auto* buttons = new QHBoxLayout;
    // Sends the edit's text as the new advertisement address.
    buttons->addWidget(
        button(page, QStringLiteral("Update URL"), [this] { m_console->updateAdvertisement(toAnsi(urlEdit->text())); }));
    // Both buttons are kept in members so setAdvertisementStore can show or hide them later.
    getUrlButton = button(page, QStringLiteral("Get URL"), [this] { m_console->getAdvertisementUrl(); });
    sendPopupButton = button(page, QStringLiteral("Send Popup"), [this] { m_console->switchAdvertisementPopup(); });
    buttons->addWidget(getUrlButton);
    buttons->addWidget(sendPopupButton);
    layout->addLayout(buttons);
    layout->addStretch();
    return page;
}

} // namespace korvex::admin
