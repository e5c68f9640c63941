/*
 * Builds the main contact-list window. A tree view over ContactTreeModel is drawn by
 * ContactDelegate, with a menu bar and toolbar that open other windows or send commands, a
 * scrolling bulletin strip and a blinking voicemail button. An event filter catches mouse releases
 * on the tree, records the clicked user in SelectedOnline or SelectedOffline and fills the
 * matching context menu; menu actions read that selection when they fire. The window's place is
 * restored on first show from an 8-byte position file and written back on destruction. Closing or
 * minimising through the window system hides the window instead of ending the program.
 */
#include "contacts/TMainForm.h"

#include "contacts/BlockList.h"
#include "contacts/ContactTreeModel.h"
#include "contacts/Contacts.h"
#include "contacts/TAddForm.h"
#include "contacts/TBlockForm.h"
#include "contacts/TInviteFriendForm.h"
#include "contacts/TMsgForm.h"
#include "contacts/UiHelpers.h"
#include "net/TBBClient.h"
#include "platform/AppPaths.h"
#include "platform/Timer.h"
#include "session/Dialogs.h"
#include "session/Skin.h"
#include "session/TDM.h"
#include "session/TResForm.h"
#include "session/TSetupForm.h"

#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtEndian>

namespace korvex::contacts {

using session::DialogKind;

// ---------------------------------------------------------------- placement

QRect PlaceMainWindow(const std::optional<QByteArray>& positionFile, const QRect& workArea, QSize size) {
    // The default is the bottom-right corner of the work area: a work area of 0,0,1920,1040 and a
    // size of 245x450 give left 1675 and top 590.
    const int bottom = workArea.y() + workArea.height();
    const int right = workArea.x() + workArea.width();
    int w = size.width(), h = size.height();
    int top = bottom - h, left = right - w;
    // The file holds four little-endian 16-bit values (width, height, left, top); a missing or
    // shorter file keeps the default.
    if (positionFile && positionFile->size() >= 8) {
        const auto* p = reinterpret_cast<const uchar*>(positionFile->constData());
        const quint16 fw = qFromLittleEndian<quint16>(p), fh = qFromLittleEndian<quint16>(p + 2);
        const quint16 fl = qFromLittleEndian<quint16>(p + 4), ft = qFromLittleEndian<quint16>(p + 6);
        // Stored sizes of 20 or less are ignored, and the passed size is kept.
        if (fw > 20) w = fw;
        if (fh > 20) h = fh;
        // Unsigned comparison: a stored negative place counts as too large.
        top = ft < quint16(bottom) ? int(ft) : bottom - h;
        left = fl < quint16(right) ? int(fl) : right - w;
    }
    // Pulls the window back inside the bottom and right edges: a stored top of 900 with h 450 and
    // bottom 1040 becomes 590.
    if (top + h > bottom) top = bottom - h;
    if (left + w > right) left = right - w;
    // A window larger than the work area would get a negative corner, so the corner is pinned at
    // 0.
    return QRect(std::max(left, 0), std::max(top, 0), w, h);
}

QByteArray EncodePosition(const QRect& g) {
    // Mirrors the layout PlaceMainWindow reads. Values are cut to 16 bits, so an x of -10 is
    // written as 65526.
    QByteArray bytes(8, '\0');
    auto* p = reinterpret_cast<uchar*>(bytes.data());
    qToLittleEndian<quint16>(quint16(g.width()), p);
    qToLittleEndian<quint16>(quint16(g.height()), p + 2);
    qToLittleEndian<quint16>(quint16(g.x()), p + 4);
    qToLittleEndian<quint16>(quint16(g.y()), p + 6);
    return bytes;
}

// ---------------------------------------------------------------- delegate

ContactDelegate::ContactDelegate(session::TDM& dm, ContactTreeModel& model, QObject* parent)
    : QStyledItemDelegate(parent), m_dm(dm), m_model(model) {}

QSize ContactDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Every node gets a fixed 18-pixel row, room for the 16-pixel icons drawn in paint.
    return QSize(200, 18);
}

void ContactDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Indexes the model cannot map draw nothing.
    const TIMData* d = m_model.Node(index);
    if (!d) return;
    p->save();
    // The TDM's font name is used when set, otherwise the view's family; the size is always 10
    // points.
    QFont font(m_dm.FontName.isEmpty() ? option.font.family() : session::FromAnsi(m_dm.FontName), 10);
    font.setBold(true);
    const QRect r = option.rect;
    // Group header nodes are drawn as a rounded bar in the form colour with centred text: the
    // online colour for AIM, the offline colour for PIM.
    if (d->Kind == "AIM" || d->Kind == "PIM") {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(SkinColor(m_dm.Skin.FormColor));
        p->drawRoundedRect(QRect(QPoint(r.left() + 8, r.top() + 1), QPoint(r.right() - 8, r.bottom() - 1)), 5,
                           5);
        p->setFont(font);
        p->setPen(SkinColor(d->Kind == "AIM" ? m_dm.Skin.OnlineColor : m_dm.Skin.OfflineColor));
        p->drawText(QRect(r.left(), r.top(), r.width(), r.height()), Qt::AlignCenter,
                    session::FromAnsi(m_model.HeaderText(d->Kind)));
    } else {
        if (option.state & QStyle::State_Selected)
            p->fillRect(r, option.palette.highlight().color().lighter(160));
        const bool online = d->Kind == "AIMU";
        const session::MemoryTable& table = online ? m_dm.AUserTable : m_dm.PUserTable;
        // The online icon is drawn only when the name is found, ignoring case, in the table
        // matching the node's kind, and only if the resource form exists.
        if (table.Find("Name", d->Name, Qt::CaseInsensitive) >= 0 && session::ResForm)
            p->drawPixmap(QRect(r.left() + 16, r.top(), 16, 16), session::ResForm->OnLineImg);
        // Offline nodes are always bold; an online node is bold only when d->CL is "1".
        font.setBold(online ? d->CL == "1" : true);
        p->setFont(font);
        // A colour of 0 on an online node falls back to the skin's online colour.
        const std::uint32_t colour =
            online ? (d->Color != 0 ? d->Color : m_dm.Skin.OnlineColor) : m_dm.Skin.OfflineColor;
        // A stale list is drawn greyed: it tells who was there, not who is.
        p->setPen(m_model.Stale() ? QColor(Qt::gray) : SkinColor(colour));
        p->drawText(QRect(r.left() + 34, r.top(), r.width() - 34, r.height()),
                    Qt::AlignVCenter | Qt::AlignLeft, session::FromAnsi(m_model.ContactCaption(d->Name)));
    }
    p->restore();
}

// ---------------------------------------------------------------- bulletin

BulletinPanel::BulletinPanel(QWidget* parent) : QWidget(parent), m_timer(new platform::Timer(30, this)) {
    setFixedHeight(18);
    connect(m_timer, &platform::Timer::OnTimer, this, [this] {
        // Each tick moves the text 2 pixels left. Once the offset passes the panel width plus the
        // text width, the text has fully left, so the timer stops and Finished fires. With a width
        // of 200 and text 300 pixels wide, that is tick 251.
        m_offset += 2;
        if (m_offset > width() + fontMetrics().horizontalAdvance(m_text)) {
            m_timer->SetEnabled(false);
            emit Finished();
        }
        update();
    });
}

void BulletinPanel::Start(const QString& text) {
    // Resetting the offset makes a restart enter again from the right edge.
    m_text = text;
    m_offset = 0;
    m_timer->SetEnabled(true);
    update();
}

void BulletinPanel::Stop() {
    m_timer->SetEnabled(false);
}

bool BulletinPanel::Running() const {
    return m_timer->Enabled();
}

void BulletinPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Nothing is drawn once stopped. The text's left edge is the width minus the offset, so an
    // offset of 0 starts just beyond the right side.
    if (Running())
        p.drawText(width() - m_offset, 0, width() + fontMetrics().horizontalAdvance(m_text), height(),
                   Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

// ---------------------------------------------------------------- window

TMainForm::TMainForm(session::TDM& dm, QWidget* parent)
    : QWidget(parent, Qt::Window), m_dm(dm), m_voicemailTimer(new platform::Timer(1000, this)) {
    setObjectName("MainForm");
    setMinimumSize(245, 450);
    resize(243, 450);
    Tree = new ContactTreeModel(dm, this);
    VTS = new QTreeView(this);
    VTS->setObjectName("VTS");
    VTS->setModel(Tree);
    VTS->setHeaderHidden(true);
    VTS->setRootIsDecorated(false);
    VTS->setItemsExpandable(true);
    VTS->setExpandsOnDoubleClick(false);
    VTS->setIndentation(0);
    VTS->setUniformRowHeights(true);
    VTS->setItemDelegate(new ContactDelegate(dm, *Tree, VTS));
    VTS->viewport()->installEventFilter(this);
    // Expands only when top-level rows appear, so new groups open; insertions of child rows leave
    // expansion alone.
    connect(Tree, &QAbstractItemModel::rowsInserted, VTS, [this](const QModelIndex& parent) {
        if (!parent.isValid()) VTS->expandAll();
    });
    connect(Tree, &QAbstractItemModel::modelReset, VTS, &QTreeView::expandAll);
    // The caption says when the list is not current; the logon answer sets the plain caption again.
    connect(&dm, &session::TDM::SessionOnlineChanged, this, [this](bool online) {
        // Only after a logon; before it, this handler leaves the caption unchanged.
        if (!online && m_dm.LoggedIn)
            setWindowTitle(session::FromAnsi(m_dm.OwnNick) + " - " +
                           QString::fromLatin1(session::NotConnectedNotice));
        RepaintList();
    });

    Bulletin = new BulletinPanel(this);
    connect(Bulletin, &BulletinPanel::Finished, this, &TMainForm::bulletinFinished);

    buildMenus();

    auto* toolbar = new QToolBar(this);
    // A toolbar button shows only the first letter of its hint, with the full hint as tooltip.
    auto tool = [&](const QString& hint, std::function<void()> action) {
        auto* b = new QToolButton(toolbar);
        b->setToolTip(hint);
        b->setText(hint.left(1));
        connect(b, &QToolButton::clicked, this, action);
        toolbar->addWidget(b);
        return b;
    };
    // If Ui().OpenWindow is unset, the button does nothing.
    auto open = [](const char* window) {
        return [window] {
            if (Ui().OpenWindow) Ui().OpenWindow(window, {});
        };
    };
    tool("Groups", open("Groups"));
    tool("Find/Add User", [this] { TAddForm::Open(m_dm); });
    // Kept so VoicemailTick can swap its icon and tooltip.
    VoicemailButton = tool("Voicemail", open("Voicemail"));
    tool("Create Chat Room", open("CreateChatRoom"));
    tool("Invite a Friend", [this] { TInviteFriendForm::Open(m_dm, this); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(MainMenu);
    layout->addWidget(toolbar);
    layout->addWidget(VTS, 1);
    layout->addWidget(Bulletin);

    connect(m_voicemailTimer, &platform::Timer::OnTimer, this, &TMainForm::VoicemailTick);
    // The voicemail blink runs from construction, before the window is first shown.
    m_voicemailTimer->SetEnabled(true);
    Ui().MainForm = this;
}

TMainForm::~TMainForm() {
    QSaveFile f(positionPath());
    // Written only if the window has been shown, so a never-shown window leaves the old file.
    // QSaveFile replaces the file only when all 8 bytes were written.
    if (!m_firstShow && f.open(QIODevice::WriteOnly) && f.write(EncodePosition(geometry())) == 8) f.commit();
    // Each registration is cleared only if it still points to this window.
    if (Ui().MainForm == this) Ui().MainForm = nullptr;
    if (m_dm.MainForm == this) m_dm.ClearMainWindowPointer();
    // Destroying the main window also deactivates an active server connection.
    if (m_dm.MainClient && m_dm.MainClient->Active()) m_dm.MainClient->SetActive(false);
}

QString TMainForm::positionPath() const {
    return platform::AppPaths::PathIn(m_dm.AppDir, "position.dat");
}

bool TMainForm::connected() const {
    return m_dm.MainClient && m_dm.MainClient->Active();
}

void TMainForm::buildMenus() {
    MainMenu = new QMenuBar(this);
    auto open = [](const char* window) {
        return [window] {
            if (Ui().OpenWindow) Ui().OpenWindow(window, {});
        };
    };
    QMenu* file = MainMenu->addMenu("File");
    file->addAction("Find/Add User", this, [this] { TAddForm::Open(m_dm); });
    file->addAction("Invite a Friend...", this, [this] { TInviteFriendForm::Open(m_dm, this); });
    file->addAction("My Info", this, [this] {
        if (connected()) m_dm.SendCmd("GetInfo", {m_dm.OwnNick});
    });
    file->addAction("Blocked User List", this, [this] { TBlockForm::Open(m_dm, this); });
    AdminsPack = file->addAction("Admins Pack", this, open("AdminsPack"));
    AdminsPack->setVisible(false);
    file->addAction("Setup", this, [this] {
        auto* setup = new session::TSetupForm(m_dm);
        setup->setAttribute(Qt::WA_DeleteOnClose);
        setup->show();
    });
    file->addAction("File Transfers...", this, [this] {
        if (m_dm.ShowFileTransfers) m_dm.ShowFileTransfers(true);
    });
    file->addAction("Debug Window...")->setVisible(false);
    file->addAction("Exit", this, [this] {
        if (session::Dialogs().Ask(DialogKind::Confirmation, "Are you sure you want to exit?")) m_dm.Quit();
    });
    QMenu* services = MainMenu->addMenu("Services");
    services->addAction("Voicemail", this, open("VoicemailNew"));
    services->addAction("Skin Editor", this, open("SkinEditor"));
    QMenu* chat = MainMenu->addMenu("Chat");
    chat->addAction("Groups", this, open("Groups"));
    chat->addAction("Create Chat Room", this, open("CreateChatRoom"));
    chat->addAction("Join Room", this, open("JoinRoom"));
    QMenu* mail = MainMenu->addMenu("Mail Manager");
    mail->addAction("Open voice mail manager", this, open("Voicemail"));
    mail->addAction("Open e-mail manager", this, open("EmailManager"))->setVisible(false);
    QMenu* help = MainMenu->addMenu("Help");
    help->addAction("About", this, [this] {
        session::Dialogs().Ask(DialogKind::Information, "Korvex " + session::FromAnsi(m_dm.ClientVersion));
    });

    OnlineMenu = new QMenu(this);
    // Both menus are built once; FillOnlineMenu and FillOfflineMenu only change captions and
    // visibility before each popup.
    buildUserMenu(OnlineMenu, Online, true);
    OfflineMenu = new QMenu(this);
    buildUserMenu(OfflineMenu, Offline, false);
}

void TMainForm::buildUserMenu(QMenu* menu, UserMenu& m, bool online) {
    // The actions capture a reference to the member selection, not a copy, so they act on
    // whichever user NodeReleased recorded last.
    QByteArray& selected = online ? SelectedOnline : SelectedOffline;
    m.Caption = menu->addAction(QString());
    m.SendMessage = menu->addAction("Send Message", this, [this, &selected, online] {
        TMsgForm::OpenMessageWindow(m_dm, selected, online);
    });
    m.SendVoicemail = menu->addAction("Send Voicemail", this, [&selected] {
        if (Ui().OpenWindow) Ui().OpenWindow("SendVoicemail", selected);
    });
    m.UserInfo = menu->addAction("User Info", this, [this, &selected] {
        if (connected()) m_dm.SendCmd("GetInfo", {selected});
    });
    m.DelCList = menu->addAction("Delete User from Contact List", this, [this, &selected] {
        if (connected()) m_dm.SendCmd("DelCList", {m_dm.OwnNick, selected});
    });
    m.AddCList = menu->addAction("Add User to Contact List", this, [this, &selected] {
        if (connected()) m_dm.SendCmd("AddCList", {m_dm.OwnNick, selected});
    });
    m.Invite = menu->addAction("Invite", this, [&selected] {
        if (Ui().OpenWindow) Ui().OpenWindow("InviteToRoom", selected);
    });
    m.Block =
        menu->addAction("Add User to Block List", this, [this, &selected] { AskBlock(m_dm, selected); });
    m.Unblock = menu->addAction("Remove User from Block List", this,
                                [this, &selected] { AskUnblock(m_dm, selected); });
    // The offline menu never offers adding or inviting; FillOfflineMenu later changes only its
    // caption and Block/Unblock.
    if (!online) {
        m.AddCList->setVisible(false);
        m.Invite->setVisible(false);
    }
}

void TMainForm::FillOnlineMenu(const QByteArray& name) {
    // Clicking one's own name hides every entry except the caption and User Info.
    const bool own = name == m_dm.OwnNick;
    const int row = m_dm.AUserTable.Find("Name", name, Qt::CaseInsensitive);
    // With no row, or a CL value other than "1", Add is shown instead of Delete.
    const bool contact = row >= 0 && m_dm.AUserTable.ValueAt(row, "CL") == "1";
    const bool blocked = IsBlocked(m_dm, name);
    // Invite appears only while a room window reports being open.
    const bool room = Ui().RoomWindowOpen && Ui().RoomWindowOpen();
    Online.Caption->setText(session::FromAnsi(name));
    Online.SendMessage->setVisible(!own);
    Online.SendVoicemail->setVisible(!own);
    Online.UserInfo->setVisible(true);
    Online.DelCList->setVisible(contact && !own);
    Online.AddCList->setVisible(!contact && !own);
    Online.Invite->setVisible(room && !own);
    Online.Block->setVisible(!blocked && !own);
    Online.Unblock->setVisible(blocked && !own);
}

void TMainForm::FillOfflineMenu(const QByteArray& name) {
    const bool blocked = IsBlocked(m_dm, name);
    Offline.Caption->setText(session::FromAnsi(name));
    Offline.Block->setVisible(!blocked);
    Offline.Unblock->setVisible(blocked);
}

void TMainForm::NodeReleased(const QModelIndex& index, Qt::MouseButton button) {
    // Both selections are cleared first, so a click on a header or on empty space leaves neither
    // set, and a following double click does nothing.
    SelectedOnline.clear();
    SelectedOffline.clear();
    const TIMData* d = Tree->Node(index);
    if (!d) return;
    if (d->Kind == "AIM" || d->Kind == "PIM") {
        // Header clicks toggle their group; expanding on double click is turned off in the
        // constructor.
        VTS->setExpanded(index, !VTS->isExpanded(index));
        return;
    }
    // Menus pop up at a fixed point left of the window, not at the cursor.
    const QPoint at(x() - 165, y() + VTS->y() + 20);
    if (d->Kind == "AIMU") {
        const int row = m_dm.AUserTable.Find("Name", d->Name, Qt::CaseInsensitive);
        // A node whose name is gone from the table selects no one.
        if (row < 0) return;
        // The table's spelling of the name is kept, since the lookup ignores case.
        SelectedOnline = m_dm.AUserTable.ValueAt(row, "Name");
        FillOnlineMenu(SelectedOnline);
        if (button == Qt::RightButton) OnlineMenu->popup(at);
    } else if (d->Kind == "PIMU") {
        const int row = m_dm.PUserTable.Find("Name", d->Name, Qt::CaseInsensitive);
        if (row < 0) return;
        SelectedOffline = m_dm.PUserTable.ValueAt(row, "Name");
        FillOfflineMenu(SelectedOffline);
        if (button == Qt::RightButton) OfflineMenu->popup(at);
    }
}

void TMainForm::NodeDoubleClicked() {
    if (!SelectedOnline.isEmpty()) {
        // Depends on the release just before having set the selection; on the own entry Send
        // Message is hidden, so nothing happens.
        if (Online.SendMessage->isVisible()) Online.SendMessage->trigger();
    } else if (!SelectedOffline.isEmpty()) {
        Offline.SendMessage->trigger();
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == VTS->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(event);
            NodeReleased(VTS->indexAt(m->position().toPoint()), m->button());
            // Releases and double clicks are consumed, so the view's own selection and expansion
            // handling never see them.
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            NodeDoubleClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::SetAdminsPackVisible(bool visible) {
    AdminsPack->setVisible(visible);
}

void TMainForm::AddContactNode(const QByteArray& group, const QByteArray& name, const QByteArray& contactFlag,
                               const QByteArray& colorText) {
    Tree->AddContactNode(group, name, contactFlag, colorText);
}

void TMainForm::DeleteContactNode(const QByteArray& group, const QByteArray& name) {
    Tree->DeleteContactNode(group, name);
}

void TMainForm::RepaintList() {
    Tree->Repaint();
    VTS->viewport()->update();
}

void TMainForm::DeactivateInfoPanel() {
    Bulletin->Stop();
}

void TMainForm::SetContactFlag(const QByteArray& name, const QByteArray& contactFlag) {
    Tree->SetContactFlag(name, contactFlag);
}

void TMainForm::SetContactColor(const QByteArray& name, std::uint32_t colour) {
    Tree->SetContactColor(name, colour);
}

QByteArray TMainForm::ContactCaption(const QByteArray& name) const {
    return Tree->ContactCaption(name);
}

void TMainForm::ApplySkin() {
    session::ApplySkin(this, m_dm);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, SkinColor(m_dm.Skin.FormColor));
    setPalette(pal);
    session::ApplyListImage(VTS, m_dm);
    RepaintList();
}

bool TMainForm::BulletinRunning() const {
    return Bulletin->Running();
}

void TMainForm::StartBulletin(const QByteArray& text) {
    Bulletin->Start(session::FromAnsi(text));
}

void TMainForm::bulletinFinished() {
    // Moves through InfoTable one row per finished scroll and stops after the last row: with 3
    // rows and InfoShownRow 1, row 2 is shown and then nothing more.
    if (m_dm.InfoTable.RecordCount() > m_dm.InfoShownRow + 1) {
        ++m_dm.InfoShownRow;
        StartBulletin(m_dm.InfoTable.ValueAt(m_dm.InfoShownRow, "Info"));
    }
}

void TMainForm::VoicemailTick() {
    // With no counter installed, the count is taken as 0.
    const int count = Ui().VoicemailCount ? Ui().VoicemailCount() : 0;
    if (count == 0) {
        // With no voicemail, the dot is set once; the phase keeps it from being set again every
        // tick.
        if (VoicemailPhase == 0) {
            VoicemailButton->setIcon(DotIcon(QColor(255, 200, 0)));
            VoicemailPhase = 1;
        }
        VoicemailButton->setToolTip("Voicemail");
    } else {
        // With voicemail, the icon alternates each tick: odd ticks show the dot, even ticks the
        // resource form's image.
        ++m_voicemailTicks;
        VoicemailPhase = m_voicemailTicks % 2 == 1 ? 1 : 0;
        VoicemailButton->setIcon(VoicemailPhase == 1
                                     ? DotIcon(QColor(255, 200, 0))
                                     : (session::ResForm ? session::ResForm->OnImage : QIcon()));
        VoicemailButton->setToolTip("You have new Voicemail");
    }
    VoicemailButton->update();
}

void TMainForm::firstShow() {
    ApplySkin();
    Tree->BuildGroups();
    VTS->expandAll();
    // Falls back to the primary screen, then to a 1024x768 area if there is no screen.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QFile f(positionPath());
    std::optional<QByteArray> stored;
    // A failed open leaves stored empty; a short read is passed on and rejected by the size check
    // in PlaceMainWindow.
    if (f.open(QIODevice::ReadOnly)) stored = f.read(8);
    setGeometry(PlaceMainWindow(stored, work, size()));
    // The voicemail list is requested once, on first showing.
    m_dm.SendCmd("GetVoiceMail", {m_dm.OwnNick, "0"});
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The one-time setup waits for the first show so the screen is known. Clearing m_firstShow
    // also tells the destructor that a position is worth saving.
    if (m_firstShow) {
        m_firstShow = false;
        firstShow();
    }
    // The Advertising window is requested on every showing, not only the first.
    if (Ui().OpenWindow) Ui().OpenWindow("Advertising", {});
}

void TMainForm::CloseButtonClicked() {
    // Hidden before asking, so declining either question leaves the program running with the
    // window hidden.
    hide();
    if (!session::Dialogs().Ask(DialogKind::Confirmation, "Close program?")) return;
    if (session::Dialogs().Ask(DialogKind::Confirmation, "Are you sure you want to exit?")) m_dm.Quit();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The window's close button only hides it into the tray (after the questions); the program ends through
    // Quit, which deletes the window.
    if (event->spontaneous()) {
        event->ignore();
        CloseButtonClicked();
        return;
    }
    QWidget::closeEvent(event);
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // Minimised windows live on in the tray icon.
        hide();
        // Clearing the minimised flag lets a later show bring the window back at normal size.
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
}

} // namespace korvex::contacts
