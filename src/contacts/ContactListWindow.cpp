/*
 * Builds the session's main window: the contact tree drawn by ContactDelegate, a menu bar and
 * toolbar that open other windows through ui().openWindow, a scrolling bulletin line and a
 * blinking voicemail button. The window hands its ContactTreeModel to ContactList, so presence
 * commands reach the view without passing through here. Its place is read from position.dat on the
 * first show, kept on the screen's work area with its frame, and written back when the window is
 * destroyed. A click or key on a row fills the online or offline menu from the contact and block
 * lists before the menu is shown.
 */
#include "contacts/ContactListWindow.h"

#include "contacts/BlockList.h"
#include "contacts/BlockListDialog.h"
#include "contacts/ContactMenus.h"
#include "contacts/ContactTreeModel.h"
#include "contacts/Contacts.h"
#include "contacts/FindUserDialog.h"
#include "contacts/HistoryWindow.h"
#include "contacts/InviteFriendDialog.h"
#include "contacts/MessageWindow.h"
#include "contacts/MessageWindowRegistry.h"
#include "contacts/UiHelpers.h"
#include "net/FramedConnection.h"
#include "platform/AppPaths.h"
#include "platform/Colour.h"
#include "platform/Timer.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/About.h"
#include "shell/Icons.h"
#include "shell/Keyboard.h"
#include "shell/SettingsDialog.h"
#include "shell/Shell.h"
#include "shell/Skin.h"

#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtEndian>

namespace korvex::contacts {

using session::DialogKind;
using shell::ContactState;

// ---------------------------------------------------------------- placement

QRect placeMainWindow(const std::optional<QByteArray>& positionFile, const QRect& workArea, QSize size) {
    // The default place is the bottom right corner: a work area of 0,0,1920,1040 and a size of
    // 245x450 give left 1675 and top 590.
    const int bottom = workArea.y() + workArea.height();
    const int right = workArea.x() + workArea.width();
    int w = size.width(), h = size.height();
    int top = bottom - h, left = right - w;
    // The file holds width, height, left and top as 16-bit little-endian values; anything shorter
    // than 8 bytes is ignored.
    if (positionFile && positionFile->size() >= 8) {
        const auto* p = reinterpret_cast<const uchar*>(positionFile->constData());
        const quint16 fw = qFromLittleEndian<quint16>(p), fh = qFromLittleEndian<quint16>(p + 2);
        const quint16 fl = qFromLittleEndian<quint16>(p + 4), ft = qFromLittleEndian<quint16>(p + 6);
        // A stored width or height of 20 or less keeps the size asked for.
        if (fw > 20) w = fw;
        if (fh > 20) h = fh;
        // A size stored on a larger screen is cut to this one's work area.
        w = std::min(w, workArea.width());
        h = std::min(h, workArea.height());
        // Unsigned comparison: a stored negative place counts as too large.
        top = ft < quint16(bottom) ? int(ft) : bottom - h;
        left = fl < quint16(right) ? int(fl) : right - w;
    }
    // Pulls a window that would cross the bottom or right edge back inside; the max below does the
    // same for the top and left.
    if (top + h > bottom) top = bottom - h;
    if (left + w > right) left = right - w;
    // Wholly on the work area: not under a panel at the top or left either.
    return QRect(std::max(left, workArea.x()), std::max(top, workArea.y()), w, h);
}

// Writes the layout placeMainWindow reads; each value is cut to 16 bits, so a left of -1 is stored
// as 65535.
QByteArray encodePosition(const QRect& g) {
    QByteArray bytes(8, '\0');
    auto* p = reinterpret_cast<uchar*>(bytes.data());
    qToLittleEndian<quint16>(quint16(g.width()), p);
    qToLittleEndian<quint16>(quint16(g.height()), p + 2);
    qToLittleEndian<quint16>(quint16(g.x()), p + 4);
    qToLittleEndian<quint16>(quint16(g.y()), p + 6);
    return bytes;
}

// ---------------------------------------------------------------- delegate

ContactDelegate::ContactDelegate(session::ClientContext& ctx, ContactTreeModel& model, QObject* parent)
    : QStyledItemDelegate(parent), m_ctx(ctx), m_model(model) {}

// Every row, header or contact, is 18 pixels high, which fits the uniform row heights set on the
// view.
QSize ContactDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(200, 18);
}

void ContactDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ContactNode* d = m_model.node(index);
    if (!d) return;
    p->save();
    // Uses the skin's font when one is set, else the view's, at 10 points and bold.
    QFont font(m_ctx.settings.fontName.isEmpty() ? option.font.family()
                                                 : session::fromAnsi(m_ctx.settings.fontName),
               10);
    font.setBold(true);
    const QRect r = option.rect;
    if (d->isHeader) {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(platform::toQColor(m_ctx.settings.skin.formColor));
        // A header is a rounded box in the form colour, 8 pixels in from both sides, with its text
        // centred in the group's colour.
        p->drawRoundedRect(QRect(QPoint(r.left() + 8, r.top() + 1), QPoint(r.right() - 8, r.bottom() - 1)), 5,
                           5);
        p->setFont(font);
        p->setPen(platform::toQColor(d->group == ContactGroup::Online ? m_ctx.settings.skin.onlineColor
                                                                      : m_ctx.settings.skin.offlineColor));
        p->drawText(QRect(r.left(), r.top(), r.width(), r.height()), Qt::AlignCenter,
                    session::fromAnsi(m_model.headerText(d->group)));
    } else {
        if (option.state & QStyle::State_Selected)
            p->fillRect(r, option.palette.highlight().color().lighter(160));
        const bool online = d->group == ContactGroup::Online;
        const ContactList& list = ContactList::of(m_ctx);
        const session::MemoryTable& table = online ? list.onlineUsers : list.offlineContacts;
        // The state icon is drawn only while the name still has a row in its group's table; a node
        // whose row is gone shows its text alone.
        if (table.find("Name", d->name, Qt::CaseInsensitive) >= 0)
            shell::Icons::contactState(contactState(m_ctx, d->name, online))
                .paint(p, QRect(r.left() + 16, r.top() + (r.height() - 16) / 2, 16, 16));
        // Online names are bold only for contacts; offline rows are always contacts and always
        // bold.
        font.setBold(online ? d->onContactList == "1" : true);
        p->setFont(font);
        // A node colour of 0 means the skin's online colour is used.
        const std::uint32_t colour = online ? (d->color != 0 ? d->color : m_ctx.settings.skin.onlineColor)
                                            : m_ctx.settings.skin.offlineColor;
        // A stale list is drawn greyed: it tells who was there, not who is.
        p->setPen(m_model.stale() ? QColor(Qt::gray) : platform::toQColor(colour));
        const QRect textRect(r.left() + kTextLeft, r.top(), r.width() - kTextLeft - 2, r.height());
        // A name longer than the list is wide ends in "..."; its tooltip shows it whole.
        const QString caption = session::fromAnsi(m_model.contactCaption(d->name));
        p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(font).elidedText(caption, Qt::ElideRight, textRect.width()));
    }
    p->restore();
}

bool ContactDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    const ContactNode* d = m_model.node(index);
    // Other help events and header rows get the default handling.
    if (event->type() != QEvent::ToolTip || !d || d->isHeader)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QFont font(m_ctx.settings.fontName.isEmpty() ? option.font.family()
                                                 : session::fromAnsi(m_ctx.settings.fontName),
               10);
    font.setBold(true); // the widest the name is drawn
    const QString caption = session::fromAnsi(m_model.contactCaption(d->name));
    // The tooltip shows only when the bold caption is wider than the text area, that is when paint
    // elided it. True is returned either way, so no default tooltip appears.
    if (QFontMetrics(font).horizontalAdvance(caption) > option.rect.width() - kTextLeft - 2)
        QToolTip::showText(event->globalPos(), caption, view);
    else
        QToolTip::hideText();
    return true;
}

ContactState contactState(session::ClientContext& ctx, const QByteArray& name, bool online) {
    // Blocked outranks a waiting message, which outranks plain online or offline.
    if (isBlocked(ctx, name)) return ContactState::Blocked;
    MessageWindowRegistry& windows = MessageWindowRegistry::of(ctx);
    // The message window is found by name ignoring case; a flashing window means an unread
    // message.
    const QByteArray window = windows.windowOf(name, Qt::CaseInsensitive);
    if (!window.isEmpty() && windows.isFlashing(window)) return ContactState::HasMessage;
    return online ? ContactState::Online : ContactState::Offline;
}

// ---------------------------------------------------------------- bulletin

BulletinPanel::BulletinPanel(QWidget* parent) : QWidget(parent), m_timer(new platform::Timer(30, this)) {
    setFixedHeight(18);
    connect(m_timer, &platform::Timer::fired, this, [this] {
        // Each 30 ms tick moves the text 2 pixels to the left until it has wholly left the panel.
        // A 245 px panel and 300 px of text take 273 ticks, about 8 s, before finished asks for
        // the next line.
        m_offset += 2;
        if (m_offset > width() + fontMetrics().horizontalAdvance(m_text)) {
            m_timer->setEnabled(false);
            emit finished();
        }
        update();
    });
}

void BulletinPanel::start(const QString& text) {
    m_text = text;
    // A restart always begins just past the right edge.
    m_offset = 0;
    m_timer->setEnabled(true);
    update();
}

void BulletinPanel::stop() {
    // Only stops the timer; paintEvent then draws nothing at the next paint.
    m_timer->setEnabled(false);
}

bool BulletinPanel::running() const {
    return m_timer->enabled();
}

void BulletinPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Drawn only while running, at the right edge minus the distance moved so far.
    if (running())
        p.drawText(width() - m_offset, 0, width() + fontMetrics().horizontalAdvance(m_text), height(),
                   Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

// ---------------------------------------------------------------- window

ContactListWindow::ContactListWindow(session::ClientContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_voicemailTimer(new platform::Timer(1000, this)) {
    setObjectName("MainForm");
    setMinimumSize(245, 450);
    resize(243, 450);
    tree = new ContactTreeModel(ctx, this);
    // From here on, presence changes made in ContactList also update this tree.
    ContactList::of(ctx).setTree(tree);
    userListView = new QTreeView(this);
    userListView->setObjectName("VTS");
    userListView->setModel(tree);
    userListView->setHeaderHidden(true);
    userListView->setRootIsDecorated(false);
    userListView->setItemsExpandable(true);
    userListView->setExpandsOnDoubleClick(false);
    userListView->setIndentation(0);
    userListView->setUniformRowHeights(true);
    userListView->setItemDelegate(new ContactDelegate(ctx, *tree, userListView));
    // The viewport gets the mouse events and the view itself the key presses; eventFilter handles
    // both.
    userListView->viewport()->installEventFilter(this);
    userListView->installEventFilter(this);
    connect(tree, &QAbstractItemModel::rowsInserted, userListView, [this](const QModelIndex& parent) {
        // Rows added at the top level expand the whole tree; rows added under a node leave the
        // expansion as it is.
        if (!parent.isValid()) userListView->expandAll();
    });
    connect(tree, &QAbstractItemModel::modelReset, userListView, &QTreeView::expandAll);
    // The caption says when the list is not current; the logon answer sets the plain caption again.
    connect(&ctx.state, &session::SessionState::sessionOnlineChanged, this, [this](bool online) {
        // Only a logged-in session marks the caption on losing the connection; the list is
        // repainted whichever way the state changes.
        if (!online && m_ctx.state.loggedIn)
            setWindowTitle(session::fromAnsi(m_ctx.state.ownNick) + " - " +
                           QString::fromLatin1(session::kNotConnectedNotice));
        repaintList();
    });

    bulletinPanel = new BulletinPanel(this);
    connect(bulletinPanel, &BulletinPanel::finished, this, &ContactListWindow::bulletinFinished);

    buildMenus();

    auto* toolbar = new QToolBar(this);
    toolbar->setIconSize(QSize(22, 22));
    // Each tool is an icon-only button that runs its action when clicked.
    auto tool = [&](const QString& hint, const QIcon& icon, std::function<void()> action) {
        auto* b = new QToolButton(toolbar);
        b->setToolTip(hint);
        b->setText(hint); // read out by screen readers; the icon is what shows
        b->setIcon(icon);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, action);
        toolbar->addWidget(b);
        return b;
    };
    // Opens the named window through ui().openWindow when that hook is set; otherwise the button
    // does nothing.
    auto open = [](const char* window) {
        return [window] {
            if (ui().openWindow) ui().openWindow(window, {});
        };
    };
    using shell::Icons;
    tool("Groups", Icons::themed("system-users", "groups"), open("Groups"));
    tool("Find/Add User", Icons::themed("edit-find", "find-user"), [this] { FindUserDialog::open(m_ctx); });
    // Kept so voicemailTick can swap its icon.
    voicemailButton = tool("Voicemail", Icons::own("voicemail"), open("Voicemail"));
    tool("Create Chat Room", Icons::themed("list-add", "create-room"), open("CreateChatRoom"));
    tool("Invite a Friend", Icons::themed("contact-new", "invite-friend"),
         [this] { InviteFriendDialog::open(m_ctx, this); });

    // Stacks the menu bar, toolbar, list (taking the spare height) and bulletin line from top to
    // bottom, with no margins.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(mainMenu);
    layout->addWidget(toolbar);
    layout->addWidget(userListView, 1);
    layout->addWidget(bulletinPanel);

    connect(m_voicemailTimer, &platform::Timer::fired, this, &ContactListWindow::voicemailTick);
    // Unread messages show as an envelope in the list: redrawn with the same second's beat, as message
    // windows start and stop blinking on their own.
    connect(m_voicemailTimer, &platform::Timer::fired, userListView->viewport(),
            qOverload<>(&QWidget::update));
    // Starts the one-second beat that drives both the voicemail blink and the list redraw.
    m_voicemailTimer->setEnabled(true);
    ui().mainWindow = this;
}

ContactListWindow::~ContactListWindow() {
    QSaveFile f(positionPath());
    // Writes only if the window was shown and placed at least once. QSaveFile replaces the file
    // only on commit, and that happens only after all 8 bytes were written.
    if (!m_firstShow && f.open(QIODevice::WriteOnly) && f.write(encodePosition(geometry())) == 8) f.commit();
    // The shared pointers are cleared only while they still point at this window.
    if (ui().mainWindow == this) ui().mainWindow = nullptr;
    if (shell::Shell::of(m_ctx).mainWindow == this) shell::Shell::of(m_ctx).forgetMainWindow();
    // Destroying the main window also takes the connection down.
    if (m_ctx.connection.active()) m_ctx.connection.setActive(false);
}

QString ContactListWindow::positionPath() const {
    return platform::AppPaths::pathIn(m_ctx.settings.appDir, "position.dat");
}

bool ContactListWindow::connected() const {
    return m_ctx.connection.active();
}

void ContactListWindow::buildMenus() {
    mainMenu = new QMenuBar(this);
    auto open = [](const char* window) {
        return [window] {
            if (ui().openWindow) ui().openWindow(window, {});
        };
    };
    QMenu* file = mainMenu->addMenu("&File");
    QAction* find = file->addAction("&Find/Add User", this, [this] { FindUserDialog::open(m_ctx); });
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    find->setIcon(shell::Icons::themed("edit-find", "find-user"));
    file->addAction("&Invite a Friend...", this, [this] { InviteFriendDialog::open(m_ctx, this); });
    file->addAction("&My Info", this, [this] {
        if (connected()) m_ctx.connection.send(net::toServer::GetInfo::Nick(m_ctx.state.ownNick));
    });
    file->addAction("&Blocked User List", this, [this] { BlockListDialog::open(m_ctx, this); });
    // Hidden until setAdminsPackVisible shows it.
    adminsPack = file->addAction("&Admins Pack", this, open("AdminsPack"));
    adminsPack->setVisible(false);
    file->addAction("&Setup", this, [this] {
        // Each Setup opens a new dialog, deleted when it is closed.
        auto* setup = new shell::SettingsDialog(m_ctx);
        setup->setAttribute(Qt::WA_DeleteOnClose);
        setup->show();
    });
    file->addAction("File &Transfers...", this,
                    [this] { emit shell::Shell::of(m_ctx).fileTransfersWanted(true); });
    // After the program's own entries, so they keep their places.
    file->addAction("&History...", this, [this] { HistoryWindow::open(m_ctx); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    // Present in the menu but never shown.
    file->addAction("&Debug Window...")->setVisible(false);
    QAction* exit = file->addAction("E&xit", this, [this] {
        // Exit from the menu asks once; the title bar's close button asks twice (see
        // closeButtonClicked).
        if (session::dialogs().ask(DialogKind::Confirmation, "Are you sure you want to exit?")) m_ctx.quit();
    });
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    exit->setIcon(QIcon::fromTheme("application-exit"));
    QMenu* services = mainMenu->addMenu("&Services");
    services->addAction("&Voicemail", this, open("VoicemailNew"));
    services->addAction("S&kin Editor", this, open("SkinEditor"));
    services->addAction("&Favorites", this, open("Favorites"));
    services->addAction("&Add Favorite", this, open("AddFavorite"))->setToolTip("Ctrl+F12");
    QMenu* chat = mainMenu->addMenu("&Chat");
    chat->addAction("&Groups", this, open("Groups"));
    chat->addAction("&Create Chat Room", this, open("CreateChatRoom"));
    chat->addAction("&Join Room", this, open("JoinRoom"));
    QMenu* mail = mainMenu->addMenu("&Mail Manager");
    mail->addAction("Open &voice mail manager", this, open("Voicemail"));
    mail->addAction("Open &e-mail manager", this, open("EmailManager"));
    QMenu* help = mainMenu->addMenu("&Help");
    QAction* about = help->addAction("&About", this, [this] { shell::showAbout(m_ctx); });
    about->setShortcut(QKeySequence(Qt::Key_F1));
    about->setIcon(QIcon::fromTheme("help-about"));

    onlineMenu = new QMenu(this);
    // One builder serves both menus; each menu acts on its own selected name.
    buildUserMenu(onlineMenu, online, true);
    offlineMenu = new QMenu(this);
    buildUserMenu(offlineMenu, offline, false);
}

void ContactListWindow::buildUserMenu(QMenu* menu, UserMenu& m, bool online) {
    // The actions capture a reference to the member, so they act on the name nodeReleased stored
    // last, read when the action is triggered.
    QByteArray& selected = online ? selectedOnline : selectedOffline;
    // The first entry is a caption, set to the user's name by fillOnlineMenu or fillOfflineMenu.
    m.caption = menu->addAction(QString());
    m.sendMessage = menu->addAction("Send &Message", this, [this, &selected, online] {
        MessageWindow::openMessageWindow(m_ctx, selected, online);
    });
    m.sendVoicemail = menu->addAction("Send &Voicemail", this, [&selected] {
        if (ui().openWindow) ui().openWindow("SendVoicemail", selected);
    });
    m.userInfo = menu->addAction("User &Info", this, [this, &selected] {
        if (connected()) m_ctx.connection.send(net::toServer::GetInfo::Nick(selected));
    });
    m.delCList = menu->addAction("&Delete User from Contact List", this, [this, &selected] {
        if (connected())
            m_ctx.connection.send(net::toServer::DelCList::OwnNick(m_ctx.state.ownNick),
                                  net::toServer::DelCList::Target(selected));
    });
    m.addCList = menu->addAction("&Add User to Contact List", this, [this, &selected] {
        if (connected())
            m_ctx.connection.send(net::toServer::AddCList::OwnNick(m_ctx.state.ownNick),
                                  net::toServer::AddCList::Target(selected));
    });
    m.invite = menu->addAction("I&nvite", this, [&selected] {
        if (ui().openWindow) ui().openWindow("InviteToRoom", selected);
    });
    m.block =
        menu->addAction("Add User to &Block List", this, [this, &selected] { askBlock(m_ctx, selected); });
    m.unblock = menu->addAction("&Remove User from Block List", this,
                                [this, &selected] { askUnblock(m_ctx, selected); });
    menu->addAction("&History...", this, [this, &selected] { HistoryWindow::open(m_ctx, selected); });
    // An offline contact is already on the list and cannot be invited, so those two entries stay
    // hidden.
    if (!online) {
        m.addCList->setVisible(false);
        m.invite->setVisible(false);
    }
}

void ContactListWindow::fillOnlineMenu(const QByteArray& name) {
    const session::MemoryTable& onlineUsers = ContactList::of(m_ctx).onlineUsers;
    const int row = onlineUsers.find("Name", name, Qt::CaseInsensitive);
    OnlineUserFacts facts;
    // The own check is an exact, case-sensitive match with the own nick, while the contact and
    // block checks ignore case.
    facts.own = name == m_ctx.state.ownNick;
    facts.contact = row >= 0 && onlineUsers.valueAt(row, "CL") == "1";
    facts.blocked = isBlocked(m_ctx, name);
    // Counts as open only when the hook is set and reports an open room window.
    facts.roomOpen = ui().roomWindowOpen && ui().roomWindowOpen();
    const OnlineUserMenu shown = onlineUserMenu(facts);
    // Each & is doubled so the name shows as typed instead of marking a shortcut letter.
    online.caption->setText(session::fromAnsi(name).replace(u'&', QStringLiteral("&&")));
    online.sendMessage->setVisible(shown.sendMessage);
    // Voicemail follows the same rule as Send Message.
    online.sendVoicemail->setVisible(shown.sendMessage);
    online.userInfo->setVisible(true);
    online.delCList->setVisible(shown.deleteContact);
    online.addCList->setVisible(shown.addContact);
    online.invite->setVisible(shown.invite);
    online.block->setVisible(shown.block);
    online.unblock->setVisible(shown.unblock);
}

void ContactListWindow::fillOfflineMenu(const QByteArray& name) {
    const bool blocked = isBlocked(m_ctx, name);
    offline.caption->setText(session::fromAnsi(name).replace(u'&', QStringLiteral("&&")));
    offline.block->setVisible(!blocked);
    offline.unblock->setVisible(blocked);
}

void ContactListWindow::nodeReleased(const QModelIndex& index, Qt::MouseButton button,
                                     std::optional<QPoint> menuAt) {
    // Cleared first, so a release on a header, on empty space or on a name no longer listed leaves
    // no selection, and a following double click does nothing.
    selectedOnline.clear();
    selectedOffline.clear();
    const ContactNode* d = tree->node(index);
    if (!d) return;
    if (d->isHeader) {
        // A header toggles its group and opens no menu.
        userListView->setExpanded(index, !userListView->isExpanded(index));
        return;
    }
    // At the pointer, or below the row when the keyboard asked.
    const QPoint at = menuAt ? *menuAt : shell::menuPlaceOfRow(userListView, index);
    const ContactList& list = ContactList::of(m_ctx);
    if (d->group == ContactGroup::Online) {
        const int row = list.onlineUsers.find("Name", d->name, Qt::CaseInsensitive);
        if (row < 0) return;
        // The stored selection takes the table's spelling of the name, not the node's.
        selectedOnline = list.onlineUsers.valueAt(row, "Name");
        fillOnlineMenu(selectedOnline);
        // A left release only prepares the menu; nodeDoubleClicked then reads what it shows.
        if (button == Qt::RightButton) onlineMenu->popup(at);
    } else {
        const int row = list.offlineContacts.find("Name", d->name, Qt::CaseInsensitive);
        if (row < 0) return;
        selectedOffline = list.offlineContacts.valueAt(row, "Name");
        fillOfflineMenu(selectedOffline);
        if (button == Qt::RightButton) offlineMenu->popup(at);
    }
}

void ContactListWindow::nodeDoubleClicked() {
    if (!selectedOnline.isEmpty()) {
        // Sends only when the prepared menu shows Send Message for this user.
        if (online.sendMessage->isVisible()) online.sendMessage->trigger();
    } else if (!selectedOffline.isEmpty()) {
        // For an offline contact the entry is triggered without checking whether it is shown.
        offline.sendMessage->trigger();
    }
}

bool ContactListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == userListView->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(event);
            // Consumed, so the view's own release handling does not run; presses still pass and
            // select the row.
            nodeReleased(userListView->indexAt(m->position().toPoint()), m->button(),
                         m->globalPosition().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            // Consumed, so the view's own double-click handling does not run.
            nodeDoubleClicked();
            return true;
        }
    }
    if (watched == userListView && event->type() == QEvent::KeyPress) {
        // Return opens the selected contact's message window as a double click does; the menu key and
        // Shift+F10 open its menu below the row.
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = userListView->currentIndex();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            // Follows the same path as a left release and then a double click, on the current row.
            nodeReleased(current, Qt::LeftButton);
            nodeDoubleClicked();
            return true;
        }
        if (key->key() == Qt::Key_Menu ||
            (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            nodeReleased(current, Qt::RightButton);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ContactListWindow::setAdminsPackVisible(bool visible) {
    adminsPack->setVisible(visible);
}

void ContactListWindow::restartPresence(const QByteArray& listedName, const QByteArray& country,
                                        const QByteArray& colourText) {
    // The own nick comes from the session state; ContactList does the work and keeps the tree in
    // step.
    ContactList::of(m_ctx).restart(m_ctx.state.ownNick, listedName, country, colourText);
}

void ContactListWindow::repaintList() {
    tree->repaint();
    // The delegate reads ContactList rows at paint time, so the viewport is redrawn as well as the
    // model.
    userListView->viewport()->update();
}

void ContactListWindow::deactivateInfoPanel() {
    bulletinPanel->stop();
}

void ContactListWindow::setContactFlag(const QByteArray& name, const QByteArray& contactFlag) {
    tree->setContactFlag(name, contactFlag);
}

void ContactListWindow::setContactColor(const QByteArray& name, std::uint32_t colour) {
    tree->setContactColor(name, colour);
}

QByteArray ContactListWindow::contactCaption(const QByteArray& name) const {
    return tree->contactCaption(name);
}

void ContactListWindow::applySkin() {
    shell::applySkin(this, m_ctx);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, platform::toQColor(m_ctx.settings.skin.formColor));
    // The form colour also fills the window background around the list.
    setPalette(pal);
    shell::applyListImage(userListView, m_ctx);
    repaintList();
}

bool ContactListWindow::bulletinRunning() const {
    return bulletinPanel->running();
}

void ContactListWindow::startBulletin(const QByteArray& text) {
    bulletinPanel->start(session::fromAnsi(text));
}

void ContactListWindow::bulletinFinished() {
    ContactList& list = ContactList::of(m_ctx);
    // Moves on only while a row after the shown one exists: with 3 rows and row 2 shown, the
    // scrolling ends there.
    if (list.bulletin.recordCount() > list.bulletinShownRow + 1) {
        ++list.bulletinShownRow;
        startBulletin(list.bulletin.valueAt(list.bulletinShownRow, "Info"));
    }
}

void ContactListWindow::voicemailTick() {
    const int count = ui().voicemailCount ? ui().voicemailCount() : 0;
    if (count == 0) {
        // With no voicemail, the plain icon is restored once, when the badge was the last shown
        // (phase 0); later ticks leave the icon alone.
        if (voicemailPhase == 0) {
            voicemailButton->setIcon(shell::Icons::own("voicemail"));
            voicemailPhase = 1;
        }
        voicemailButton->setToolTip("Voicemail");
    } else {
        // New voicemail blinks between the plain reels and the reels with a badge.
        ++m_voicemailTicks;
        // Odd ticks show the plain icon and even ticks the badge, so the icon changes every
        // second.
        voicemailPhase = m_voicemailTicks % 2 == 1 ? 1 : 0;
        voicemailButton->setIcon(shell::Icons::own(voicemailPhase == 1 ? "voicemail" : "voicemail-new"));
        voicemailButton->setToolTip("You have new Voicemail");
    }
    voicemailButton->update();
}

void ContactListWindow::firstShow() {
    applySkin();
    // The groups are built and opened before the first paint of the list.
    tree->buildGroups();
    userListView->expandAll();
    QFile f(positionPath());
    // Reads at most 8 bytes; a file that cannot be opened leaves nothing read.
    if (f.open(QIODevice::ReadOnly)) m_storedPosition = f.read(8);
    placeOnWorkArea();
    // Before the window is mapped its frame is not known yet (no margins); the window manager may then hang
    // the frame's title bar above the place asked for, and push the window 20 pixels or so past the bottom
    // of the screen. The first move with a frame places it again, frame and all.
    m_framePending = frameGeometry() == geometry();
    // Asks the server for the own voicemail once, when the window is first shown.
    m_ctx.connection.send(net::toServer::GetVoiceMail::OwnNick(m_ctx.state.ownNick),
                          net::toServer::GetVoiceMail::From("0"));
}

void ContactListWindow::placeOnWorkArea() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // A 1024x768 area at the origin is used only when no screen is known.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Wide enough for the whole menu bar in the skin's font (no entry hidden behind "»").
    const QSize wanted(std::max(width(), mainMenu->sizeHint().width()), height());
    // The frame, too, stays on the work area: placed as a whole, the client area inside it.
    const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    // Placed as frame plus client area and then the frame taken off: with a 30 px title bar and a
    // bottom-right place, the client area ends at the work area's bottom and its top sits 30 px
    // below the frame's.
    const QRect outer = placeMainWindow(m_storedPosition, work, wanted.grownBy(frame));
    setGeometry(outer.marginsRemoved(frame));
}

bool ContactListWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The frame is known by the first paint after the window manager framed the window (the window itself
    // need not move: it keeps its place and the frame grows around it).
    if (m_framePending && (event->type() == QEvent::Paint || event->type() == QEvent::Move) &&
        frameGeometry() != geometry()) {
        m_framePending = false;
        const QScreen* screen = this->screen();
        if (screen && !screen->availableGeometry().contains(frameGeometry()))
            QMetaObject::invokeMethod(this, &ContactListWindow::placeOnWorkArea, Qt::QueuedConnection);
    }
    return handled;
}

void ContactListWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // firstShow runs only on the first show; later shows, such as from the tray, keep the current
    // place.
    if (m_firstShow) {
        m_firstShow = false;
        firstShow();
    }
    // Requested on every show, not only the first.
    if (ui().openWindow) ui().openWindow("Advertising", {});
}

void ContactListWindow::closeButtonClicked() {
    // The window is put away before the questions, so it stays put away even when the answer is
    // no; two yes answers quit the program.
    shell::Shell::of(m_ctx).putAway(this);
    if (!session::dialogs().ask(DialogKind::Confirmation, "Close program?")) return;
    if (session::dialogs().ask(DialogKind::Confirmation, "Are you sure you want to exit?")) m_ctx.quit();
}

void ContactListWindow::closeEvent(QCloseEvent* event) {
    // The window's close button only hides it into the tray (after the questions); the program ends through
    // Quit, which deletes the window.
    if (event->spontaneous()) {
        event->ignore();
        closeButtonClicked();
        return;
    }
    // A close from code passes through to the normal handling.
    QWidget::closeEvent(event);
}

void ContactListWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        shell::Shell::of(m_ctx).hasTray()) {
        // Minimised windows live on in the tray icon; without a tray they stay on the task bar.
        hide();
        // The minimised flag is cleared so the window comes back in its normal state when it is
        // shown again from the tray.
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
}

} // namespace korvex::contacts
