/*
 * A top-level room window: a chat view of received lines, a send box with style controls, and the
 * user list drawn by RoomUserDelegate, all laid out in a splitter. Each window registers in the
 * context's RoomWindowRegistry under a generated form name and in a static list of QPointers.
 * Lookups go from a registry name to a live window that has not left. The constructor builds the
 * controls. setUp runs on a show while m_setupPending is set, and rejoin sets it; setUp loads the
 * skin, style, charsets and saved geometry from the Data folder. Typed text goes through
 * composeRoomLine before a ChatMsg is sent, and received lines are filtered and expanded before
 * they reach history and the view. Leaving sends the exit messages and removes the registry row
 * once, guarded by m_left, then deletes the window later.
 */
#include "rooms/RoomWindow.h"

#include "chat/ChatStyleFile.h"
#include "chat/ChatView.h"
#include "chat/EncodingMenu.h"
#include "chat/FaceBox.h"
#include "chat/PictureQueue.h"
#include "chat/SafeHtml.h"
#include "chat/SendBox.h"
#include "chat/SmilePanel.h"
#include "chat/Smileys.h"
#include "contacts/BlockList.h"
#include "contacts/ContactList.h"
#include "contacts/Contacts.h"
#include "contacts/UiHelpers.h"
#include "formats/LineFile.h"
#include "formats/SkinFile.h"
#include "history/History.h"
#include "net/Clock.h"
#include "net/Command.h"
#include "net/FramedConnection.h"
#include "net/SendCommand.h"
#include "platform/AppPaths.h"
#include "platform/Colour.h"
#include "platform/Timer.h"
#include "platform/WindowPlacement.h"
#include "rooms/BannerStrip.h"
#include "rooms/CustomColours.h"
#include "rooms/EarlierRoomLines.h"
#include "rooms/PaintLines.h"
#include "rooms/PaintSurface.h"
#include "rooms/RoomModeration.h"
#include "rooms/RoomText.h"
#include "rooms/RoomUserDelegate.h"
#include "rooms/RoomUserList.h"
#include "rooms/RoomWindowRegistry.h"
#include "rooms/Rooms.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Keyboard.h"
#include "shell/Skin.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvex::rooms {

using platform::AppPaths;
using session::fromAnsi;
using session::toAnsi;

namespace {

QList<QPointer<RoomWindow>>& openWindows() {
    // QPointer entries turn null when their window is destroyed. The destructor removes its own
    // entry and purges nulls left by other windows.
    static QList<QPointer<RoomWindow>> list;
    return list;
}

quint64 nextFormNumber() {
    static quint64 n = 0;
    // Numbers start at 1 and are never reused in a process, so each window's form name ("chat1",
    // "chat2", …) is unique even after earlier windows close.
    return ++n;
}

QDateTime now() {
    return QDateTime::fromMSecsSinceEpoch(net::Clock::currentMs());
}

} // namespace

RoomWindow::RoomWindow(session::ClientContext& ctx, const QByteArray& room, const QByteArray& group,
                       QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_formName("chat" + QByteArray::number(nextFormNumber())),
      m_room(room), m_group(group), m_sendTimer(new platform::Timer(100, this)),
      m_typingTimer(new platform::Timer(2000, this)) {
    shell::closeOnCtrlW(this, [this] { leave(); }); // as "Exit Room"
    setObjectName(QString::fromLatin1(m_formName));
    setWindowTitle(fromAnsi(room));
    resize(800, 560); // until "Data/chatform.dat" holds the size the user chose
    RoomWindowRegistry& registry = RoomWindowRegistry::of(ctx);
    // Checked before add, so only a window opened while no other room window is registered gets
    // m_media.
    m_media = registry.isEmpty();
    registry.add(m_formName, room);
    openWindows().append(this);

    m_setupGuard = true; // building the controls is not a style change to save
    m_users = new RoomUserList(this);
    session::ClientContext* d = &ctx;
    // The context pointer is captured, not the window. The block list is asked at every paint, so
    // blocking changes show on the next repaint.
    m_users->setBlockedCheck([d](const QByteArray& name) { return contacts::isBlocked(*d, name); });
    m_smileys = std::make_unique<chat::SmileyTable>(contacts::SmileyFolder(ctx), ctx.settings.webHost);
    m_policy = std::make_unique<chat::HtmlPolicy>(contacts::messagePolicy(ctx));
    m_pictures = new chat::PictureQueue(contacts::SmileyFolder(ctx),
                                        AppPaths::pathIn(ctx.settings.appDir, "Data/Cache/Pictures"),
                                        ctx.settings.webHost, this);
    buildUi();
    m_smilePanel = new chat::SmilePanel(this);
    m_smilePanel->fill(contacts::SmileyFolder(ctx), *m_smileys);
    connect(m_smilePanel, &chat::SmilePanel::smileClicked, this, [this](int picture) {
        insertSmiley(picture);
        m_smilePanel->hide();
    });

    m_sendTimer->setSingleShot(true);
    connect(m_sendTimer, &platform::Timer::fired, this, &RoomWindow::sendText);
    m_typingTimer->setSingleShot(true);
    // The typing timer fires once and is switched off. rebuildTyping switches it on again for as
    // long as some notice remains.
    connect(m_typingTimer, &platform::Timer::fired, this, [this] {
        m_typingTimer->setEnabled(false);
        rebuildTyping();
    });
    // Size "2" is entry 1 of the size box. Setting the controls fires their signals, which would
    // call writeConfig if m_setupGuard were not still set.
    m_style = chat::TextStyle{};
    m_style.bold = true;
    m_style.size = "2";
    m_boldButton->setChecked(true);
    m_sizeBox->setCurrentIndex(1);
    m_setupGuard = false;

    // A lost connection: the user list is kept as it was, greyed, and the status line says why; the server's
    // answer to the re-join (Rejoin, or a refusal) ends that state.
    connect(&ctx.state, &session::SessionState::sessionOnlineChanged, this, [this](bool online) {
        // Only a drop while logged in starts the greyed wait. Coming back online does nothing
        // here, because rejoin ends that state.
        if (online || !m_ctx.state.loggedIn) return;
        m_rejoinPending = true;
        m_userView->setEnabled(false);
        setStatusText(QString::fromLatin1(session::kNotConnectedNotice));
    });
    // Each hook registered in ui().windowCreated is handed the new window to add its own parts.
    // The minimum size is taken after them.
    for (const auto& attach : ui().windowCreated)
        attach(*this);
    fitMinimumSize();
}

void RoomWindow::setCodec(const QByteArray& codec) {
    m_codec = codec;
    emit codecChanged(codec);
}

RoomWindow::~RoomWindow() {
    // When leave has already run, unregister sees m_left and does nothing, so the exit messages
    // are not sent twice.
    unregister();
    openWindows().removeAll(this);
    openWindows().removeAll(nullptr);
}

void RoomWindow::buildUi() {
    m_view = new chat::ChatView(this);
    m_view->setObjectName("ChMemo");
    m_view->imageRequest = [this](const QUrl& url) -> QVariant {
        // A received drawing: its own file in the drawings' folder, whatever folder the tag names.
        if (url.isLocalFile() && isTempPictureSource(url.fileName())) {
            const QString path = AppPaths::pathIn(m_ctx.settings.appDir, "Data/Temp/" + url.fileName());
            QImage image;
            if (QFileInfo(path).size() > 0) image.load(path);
            if (!image.isNull()) return image;
        }
        // Everything else (smileys, whether their tags name the local folder or the web host, and web
        // pictures) follows the message window's rules: the queue answers from the smiley folder or its
        // cache and never reads the path a tag names.
        return m_pictures->request(url);
    };
    // The queue may answer later: its ready signal hands the picture to the view, which shows it
    // in place.
    connect(m_pictures, &chat::PictureQueue::ready, m_view, &chat::ChatView::deliverImage);
    connect(m_view, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        // Links open in the desktop only when isOpenableAddress accepts their encoded form; other
        // links do nothing.
        if (chat::isOpenableAddress(url.toEncoded())) QDesktopServices::openUrl(url);
    });
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.setObjectName("PopupMenu2");
        menu.addAction("&Clear My Text Chat", this, &RoomWindow::clearMyTextChat);
        menu.addAction("Select &All", m_view, &QTextBrowser::selectAll);
        menu.addAction("C&opy", this, &RoomWindow::copySelection);
        menu.addMenu(chat::encodingMenu(&menu, m_view->charset(), [this](int n) { setViewCharset(n); }));
        menu.exec(m_view->mapToGlobal(pos));
    });

    m_sendBox = new chat::SendBox(this);
    m_sendBox->setObjectName("SendMemo");
    // The filter lets eventFilter see send-box keys first, so Enter, Ctrl+Enter and Alt+S never
    // reach the box itself.
    m_sendBox->installEventFilter(this);
    m_sendBox->setMaximumHeight(70);
    m_sendBox->setMinimumHeight(25);
    m_view->setMinimumHeight(30);
    m_sendBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_sendBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.setObjectName("SendPopup");
        menu.addAction("C&opy", m_sendBox, &chat::SendBox::copy);
        menu.addAction("&Paste", m_sendBox, &chat::SendBox::paste);
        menu.addAction("Cu&t", m_sendBox, &chat::SendBox::cut);
        menu.addMenu(chat::encodingMenu(&menu, m_sendCharset, [this](int n) { setSendCharset(n); }));
        menu.exec(m_sendBox->mapToGlobal(pos));
    });

    auto* send = new QPushButton("Send", this);
    send->setObjectName("SendButton");
    connect(send, &QPushButton::clicked, this, &RoomWindow::sendText);
    auto* exit = new QPushButton("Exit Room", this);
    connect(exit, &QPushButton::clicked, this, &RoomWindow::leave);
    m_smileyButton = new QPushButton(":-)", this);
    m_smileyButton->setObjectName("SmileButton");
    connect(m_smileyButton, &QPushButton::clicked, this, &RoomWindow::toggleSmilePanel);
    m_boldButton = new QToolButton(this);
    m_boldButton->setText("B");
    m_boldButton->setCheckable(true);
    // Each style control updates m_style, the send box's font and the saved style file. During
    // setup m_setupGuard stops the save.
    connect(m_boldButton, &QToolButton::toggled, this, [this](bool on) {
        m_style.bold = on;
        applySendFont();
        writeConfig();
    });
    m_italicButton = new QToolButton(this);
    m_italicButton->setText("I");
    m_italicButton->setCheckable(true);
    connect(m_italicButton, &QToolButton::toggled, this, [this](bool on) {
        m_style.italic = on;
        applySendFont();
        writeConfig();
    });
    m_sizeBox = new QComboBox(this);
    m_sizeBox->setObjectName("SizeBox");
    // The entries are HTML sizes "1" to "4"; writeConfig keeps the size as an index from 0 to 3.
    m_sizeBox->addItems({"1", "2", "3", "4"});
    m_sizeBox->setMinimumWidth(40); // the skin's border and arrow leave no room for the digit otherwise
    connect(m_sizeBox, &QComboBox::currentTextChanged, this, [this](const QString& size) {
        m_style.size = size.toLatin1();
        applySendFont();
        writeConfig();
    });
    auto* textColour = new QPushButton("Color", this);
    textColour->setObjectName("colorgrid");
    textColour->setToolTip("Font Color");
    connect(textColour, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(platform::toQColor(m_style.colour), this);
        if (!c.isValid()) return;
        m_style.colour = platform::colourValue(c);
        applySendFont();
        writeConfig();
    });
    m_fontBox = new chat::FaceBox(this);
    connect(m_fontBox, &chat::FaceBox::faceChosen, this, [this](const QByteArray& face) {
        m_style.face = face;
        applySendFont();
        writeConfig();
    });
    auto* nameColour = new QPushButton("Select My Color", this);
    connect(nameColour, &QPushButton::clicked, this, &RoomWindow::selectMyColor);
    // selectMyColor asks pickColour for the name colour; here it opens the standard colour dialog
    // over this window.
    pickColour = [this](const QColor& initial) { return QColorDialog::getColor(initial, this); };

    m_userView = new QListView(this);
    m_userView->setObjectName("VTS");
    m_userView->setModel(m_users);
    m_userView->setItemDelegate(new RoomUserDelegate(m_users, m_userView));
    // Rows are never selected. Actions reach a user through the context menu and double click,
    // both of which go through setTarget.
    m_userView->setSelectionMode(QAbstractItemView::NoSelection);
    // Every row has the delegate's fixed line height, so the view can skip measuring each row.
    m_userView->setUniformItemSizes(true);
    m_userView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_userView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        showUserMenu(m_userView->viewport()->mapToGlobal(pos), m_userView->indexAt(pos));
    });
    connect(m_userView, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        // The double click acts only when setTarget finds the name among the user rows.
        if (index.isValid() && setTarget(m_users->at(index.row()).name)) doubleClickTarget();
    });
    auto* refresh = new QPushButton("Refresh", this);
    refresh->setObjectName("RefBut");
    refresh->setToolTip("Refresh user list");
    connect(refresh, &QPushButton::clicked, this, &RoomWindow::refresh);

    m_status = new QLabel(this);
    m_status->setObjectName("StatusBar");

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_mediaPanel = new QWidget(right);
    m_mediaPanel->setObjectName("MyAVPanel");
    auto* mediaLayout = new QVBoxLayout(m_mediaPanel);
    mediaLayout->setContentsMargins(0, 0, 0, 0);
    m_mediaPanel->hide();
    rightLayout->addWidget(m_mediaPanel);
    rightLayout->addWidget(m_userView);
    rightLayout->addWidget(refresh);
    // At least 185 pixels wide, and never narrower than what the media controls need: a fixed minimum would
    // let the splitter cut their labels.
    rightLayout->addItem(new QSpacerItem(kMinRightPanelWidth, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
    m_rightPanel = right;

    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_view, 1);
    auto* tools = new QHBoxLayout;
    tools->addWidget(m_boldButton);
    tools->addWidget(m_italicButton);
    tools->addWidget(m_sizeBox);
    tools->addWidget(textColour);
    tools->addWidget(m_fontBox);
    tools->addWidget(m_smileyButton);
    tools->addWidget(nameColour);
    // showEarlierButton builds the tool bar's button for this room's earlier lines, tied to this
    // view.
    tools->addWidget(showEarlierButton(this, m_view, m_ctx, m_room));
    tools->addStretch();
    tools->addWidget(exit);
    leftLayout->addLayout(tools);
    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(m_sendBox, 1);
    sendRow->addWidget(send);
    leftLayout->addLayout(sendRow);

    auto* split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false); // a panel dragged to nothing would hide the user list for good
    auto* layout = new QVBoxLayout(this);
    // The window's minimum follows its controls (fitMinimumSize), never below 662 by 300.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(split, 1);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_sendBox->counter);
    layout->addLayout(statusRow);
    // The picture controls are added to the window layout, the tool row and the send row after the
    // rest exists.
    buildPictureControls(layout, tools, sendRow);
}

// ---- registry

RoomWindow* RoomWindow::findByFormName(const QByteArray& formName) {
    // A window that has left but still waits for deleteLater is skipped, so lookups never return
    // it.
    for (const auto& f : openWindows())
        if (f && !f->m_left && f->m_formName == formName) return f;
    return nullptr;
}

RoomWindow* RoomWindow::findByRoom(session::ClientContext& ctx, const QByteArray& room) {
    const QByteArray window = RoomWindowRegistry::of(ctx).findRoom(room);
    return window.isEmpty() ? nullptr : findByFormName(window);
}

RoomWindow* RoomWindow::current(session::ClientContext& ctx) {
    const QByteArray window = RoomWindowRegistry::of(ctx).current();
    return window.isEmpty() ? nullptr : findByFormName(window);
}

QList<RoomWindow*> RoomWindow::all(session::ClientContext& ctx) {
    QList<RoomWindow*> list;
    for (const QByteArray& name : RoomWindowRegistry::of(ctx).windowNames())
        if (RoomWindow* f = findByFormName(name)) list.append(f);
    return list;
}

void RoomWindow::setInvisible() {
    m_invisible = true;
    setStatusText("You are invisible in this room");
}

// ---- showing and set-up

void RoomWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs only while m_setupPending is set, so a plain re-show does not reload the style or reset
    // geometry.
    if (m_setupPending) setUp();
}

void RoomWindow::setUp() {
    // In this room the smiley button is off. addChatLine checks that button, so received lines are
    // not expanded here either.
    if (m_room == "Korvex Help") {
        m_smileyButton->setEnabled(false);
        m_smileyButton->hide();
    }
    m_setupPending = false;
    shell::applySkin(this, m_ctx);
    shell::applyListImage(m_userView, m_ctx);
    m_sendBox->setStyleSheet(shell::editBackgroundCss(m_ctx));
    if (!m_ctx.settings.fontName.isEmpty())
        m_view->document()->setDefaultFont(QFont(fromAnsi(m_ctx.settings.fontName)));
    // The guard covers the reset and the reload, so the toggled signals fired by setting the
    // controls do not overwrite the file being read.
    m_setupGuard = true;
    m_style = chat::TextStyle{};
    m_style.bold = true;
    m_style.size = "2";
    m_nameColor = "#000000";
    m_history.clear();
    m_view->showLines({});
    const QString stylePath = AppPaths::pathIn(m_ctx.settings.appDir, "Data/chatcolor.dat");
    if (QFile::exists(stylePath)) {
        const chat::ChatStyleFile f = chat::ChatStyleFile::load(stylePath);
        f.applyTo(m_style);
        m_nameColor = f.nameColor;
        m_camsOnTop = f.optionFlag;
        if (m_style.face.trimmed().isEmpty()) m_style.face = "Tahoma";
    }
    m_boldButton->setChecked(m_style.bold);
    m_italicButton->setChecked(m_style.italic);
    m_sizeBox->setCurrentText(QString::fromLatin1(m_style.size));
    m_style.face = m_style.face.trimmed().isEmpty() ? QByteArray("Tahoma") : m_style.face;
    // The list shows the face that goes out, marked when this computer draws another one in its place.
    m_fontBox->setFace(m_style.face);
    applySendFont();

    // Without any screen, a 1024 by 768 screen is assumed and the work area is the whole screen.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(1024, 768);
    const QRect workArea = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), screenSize);
    setMaximumSize(screenSize);
    setGeometry(platform::fitToScreen(geometry(), screenSize, workArea));
    m_banner->start();

    m_view->setCharset(
        chat::readCharsetFile(AppPaths::pathIn(m_ctx.settings.appDir, "Data/ChatCharset.dat")));
    m_sendCharset = chat::readCharsetFile(AppPaths::pathIn(m_ctx.settings.appDir, "Data/SendCharset.dat"));

    // Position and size from the last session when the file has them.
    if (const auto lines = formats::readLines(AppPaths::pathIn(m_ctx.settings.appDir, "Data/chatform.dat")))
        setGeometry(platform::restoreGeometryLines(geometry(), *lines, screenSize));
    m_sendBox->setFocus();
    m_setupGuard = false;
    emit setUpRun();
}

void RoomWindow::rejoin() {
    emit rejoinStarted();
    m_rejoinPending = false;
    m_userView->setEnabled(true);
    // Only the two not-connected notices are cleared. Any other status text, such as a typing
    // notice, stays.
    if (statusText() == QLatin1String(session::kNotConnectedNotice) ||
        statusText() == QLatin1String(session::kNotSentNotConnected))
        setStatusText({});
    // setUp is forced to run again: directly if the window is visible, otherwise through the
    // showEvent that show triggers.
    m_setupPending = true;
    if (isVisible())
        setUp();
    else
        show();
    // refresh empties the lists and asks the server for the chat and video users again.
    refresh();
}

void RoomWindow::applySendFont() {
    QFont font = m_sendBox->font();
    font.setBold(m_style.bold);
    font.setItalic(m_style.italic);
    font.setFamily(fromAnsi(m_style.face));
    // HTML sizes 1 to 7 as the send box shows them.
    static const int points[] = {6, 8, 10, 14, 16, 18, 24};
    // Size "3" gives points[2], which is 10. "9" is clamped to 7 and gives 24. A non-number reads
    // as 0, is clamped to 1 and gives 6.
    font.setPointSize(points[std::clamp(m_style.size.toInt(), 1, 7) - 1]);
    m_sendBox->setFont(font);
    QPalette pal = m_sendBox->palette();
    pal.setColor(QPalette::Text, platform::toQColor(m_style.colour));
    m_sendBox->setPalette(pal);
    // The paint surface, when present, takes the same colour and the raw size number as its pen.
    if (m_paint) m_paint->setPen(platform::toQColor(m_style.colour), m_style.size.toInt());
}

// ---- chat view

void RoomWindow::addChatLine(const QByteArray& user, const QByteArray& html, bool smileys) {
    // user only decides whether the line is recorded in history. System lines pass an empty user
    // and are not recorded.
    Q_UNUSED(user)
    QByteArray line = html;
    if (smileys) {
        // Lines of other users are untrusted: only the markup this program writes survives, and links open
        // only for the safe schemes.
        line = chat::filterMessageHtml(line, *m_policy);
        if (m_smileyButton->isEnabled()) line = expandLineSmileys(line, *m_smileys);
    }
    if (!user.isEmpty()) history::History::of(m_ctx).recordRoom(m_group, m_room, user, line);
    appendLine(line + "<br> ");
}

void RoomWindow::appendLine(const QByteArray& line) {
    m_history.append(line);
    // The history keeps at most kMaxHistory lines, dropping the oldest. reloadView rebuilds the
    // view from it, so older lines vanish on a reload.
    if (m_history.size() > kMaxHistory) m_history.removeFirst();
    m_view->appendLine(line);
    m_view->scrollToBottom();
}

void RoomWindow::addSystemLine(const QByteArray& user, const char* event) {
    // The name is taken with the case the user table holds when the table has the user. It is
    // HTML-escaped before it goes into the line.
    const int row = userTable.find("Name", user, Qt::CaseInsensitive);
    const QByteArray name = row >= 0 ? userTable.valueAt(row, "Name") : user;
    addChatLine({}, roomSystemLine(contacts::htmlEscapeBytes(name), event), false);
}

void RoomWindow::clearChat() {
    m_history.clear();
    m_view->showLines({});
}

void RoomWindow::clearMyTextChat() {
    m_history.clear();
    // The background style is applied again and the view is left with a single empty line.
    m_view->setStyleSheet(shell::editBackgroundCss(m_ctx));
    m_view->showLines({QByteArray()});
}

void RoomWindow::copySelection() {
    if (m_view->textCursor().hasSelection())
        QApplication::clipboard()->setText(m_view->textCursor().selectedText().replace(QChar(0x2029), '\n'));
    reloadView(); // drops the selection
    m_sendBox->setFocus();
}

void RoomWindow::setViewCharset(int charset) {
    m_view->setCharset(charset);
    chat::writeCharsetFile(AppPaths::pathIn(m_ctx.settings.appDir, "Data/ChatCharset.dat"), charset);
    // The view is rebuilt from history, so every kept line shows in the new charset.
    reloadView();
}

void RoomWindow::setSendCharset(int charset) {
    m_sendCharset = charset;
    chat::writeCharsetFile(AppPaths::pathIn(m_ctx.settings.appDir, "Data/SendCharset.dat"), charset);
    reloadView();
}

void RoomWindow::reloadView() {
    m_view->showLines(m_history);
    m_view->scrollToBottom();
}

void RoomWindow::setStatusText(const QString& text) {
    m_status->setText(text);
}

QString RoomWindow::statusText() const {
    return m_status->text();
}

// ---- typing

void RoomWindow::setTyping(const QByteArray& user, bool stopped) {
    m_typing.setTyping(user, stopped, now());
    // A stopped notice rearms the own sender, so the next key press can send a new typing notice.
    if (stopped) m_typingSender.rearm(now());
    rebuildTyping();
}

void RoomWindow::rebuildTyping() {
    m_typing.setTyping(m_ctx.state.ownNick, true, now()); // the own notices never show
    const QByteArray text = m_typing.refresh(now());
    setStatusText(fromAnsi(text));
    // The timer runs only while a notice is shown, so the notice is refreshed and can expire.
    m_typingTimer->setEnabled(!text.isEmpty());
}

void RoomWindow::sendBoxKeyTyped() {
    // keyPressed decides whether a notice is due now; it is sent only while connected().
    if (m_typingSender.keyPressed(now()) && connected())
        m_ctx.connection.send(net::toServer::Typing::OwnNick(m_ctx.state.ownNick),
                              net::toServer::Typing::Room(m_room));
}

// ---- sending

bool RoomWindow::connected() const {
    // Until the server has taken the user back into the room, a line would only be refused there.
    return m_ctx.canSend() && !m_rejoinPending;
}

QString RoomWindow::sendBoxText() const {
    return m_sendBox->toPlainText();
}

void RoomWindow::setSendBoxText(const QString& text) {
    m_sendBox->setPlainText(text);
}

void RoomWindow::sendText() {
    if (paintMode()) return sendPicture();
    // The code page follows the charset chosen for sending, so characters outside it become
    // references in the HTML.
    const RoomLine line = composeRoomLine(m_sendBox->toPlainText(), m_style, m_nameColor, m_ctx.state.ownNick,
                                          m_ctx.state.restrictions.noText, connected(),
                                          chat::sendCodePage(m_sendCharset).constData());
    // The box is rewritten only when composeRoomLine changed its text, such as emptied after
    // sending or trimmed and cut.
    if (line.sendBox != m_sendBox->toPlainText()) m_sendBox->setPlainText(line.sendBox);
    if (line.sent) {
        m_ctx.connection.send(net::toServer::ChatMsg::Room(m_room),
                              net::toServer::ChatMsg::OwnNick(m_ctx.state.ownNick),
                              net::toServer::ChatMsg::Html(line.html));
    } else if (!line.sendBox.isEmpty()) {
        // The text stays in the box; the status line says why it did not go.
        if (!connected())
            setStatusText(QString::fromLatin1(session::kNotSentNotConnected));
        else if (m_ctx.state.restrictions.noText)
            setStatusText(QString::fromLatin1(kNoTextStatus));
    }
    // The cursor goes to the end and focus returns to the box, whether or not anything was sent.
    m_sendBox->moveCursor(QTextCursor::End);
    m_sendBox->setFocus();
}

void RoomWindow::toggleSmilePanel() {
    if (m_smilePanel->isVisible()) {
        m_smilePanel->hide();
        return;
    }
    // Just above the bar that holds the smiley button, its right edge at the user list's left edge.
    const int right = m_userView->mapTo(this, QPoint(0, 0)).x();
    const int bottom = m_smileyButton->mapTo(this, QPoint(0, 0)).y();
    // Both coordinates are clamped at 0, so a panel larger than the space above the bar stays
    // inside the window's top-left corner.
    m_smilePanel->move(std::max(0, right - m_smilePanel->width()),
                       std::max(0, bottom - m_smilePanel->height()));
    m_smilePanel->raise();
    m_smilePanel->show();
}

void RoomWindow::insertSmiley(int picture) {
    // Without a listed code for the picture, its number goes between bars: picture 7 gives "|7|".
    QByteArray code = "|" + QByteArray::number(picture) + "|";
    for (const chat::SmileyCode& c : m_smileys->smileyCodes())
        if (c.picture == picture) {
            code = c.code;
            break;
        }
    m_sendBox->appendText(fromAnsi(code));
}

void RoomWindow::selectMyColor() {
    const QString path = AppPaths::pathIn(m_ctx.settings.appDir, "Data/customcolor.dat");
    const QColor current(QString::fromLatin1(m_nameColor));
    // The custom slots get the saved colours with the current name colour added by
    // withCurrentColour. Unfilled slots are white.
    const QList<quint32> custom = withCurrentColour(loadCustomColours(path), platform::colourValue(current));
    for (int i = 0; i < kCustomColourSlots; ++i)
        QColorDialog::setCustomColor(i,
                                     i < custom.size() ? platform::toQColor(custom[i]) : QColor(Qt::white));
    const QColor chosen = pickColour(current);
    // A cancelled dialog returns an invalid colour, and neither the name colour nor the custom
    // colours are saved.
    if (!chosen.isValid()) return;
    chooseNameColour(chosen);
    QList<quint32> kept;
    // Every slot is saved as the dialog left it, including colours the user edited there.
    for (int i = 0; i < kCustomColourSlots; ++i)
        kept.append(platform::colourValue(QColorDialog::customColor(i)));
    saveCustomColours(path, kept);
}

void RoomWindow::chooseNameColour(const QColor& chosen) {
    const QColor background = m_view->palette().color(QPalette::Base);
    // The colour is checked against the chat view's background, so a name too close to it in
    // luminance becomes black or white.
    const QColor c = legibleNameColour(chosen, background);
    m_nameColor = formats::colorHtml(platform::colourValue(c));
    writeConfig();
}

void RoomWindow::writeConfig() const {
    // Nothing is saved while the controls are being built or loaded, so the file is not
    // overwritten with defaults.
    if (m_setupGuard) return;
    chat::ChatStyleFile f;
    f.bold = m_style.bold;
    f.italic = m_style.italic;
    // Size "2" is stored as 1. Sizes outside "1" to "4" are clamped to 0 or 3.
    f.sizeIndex = std::clamp(m_style.size.toInt() - 1, 0, 3);
    f.nameColor = m_nameColor;
    f.colour = m_style.colour;
    f.face = m_style.face;
    f.optionFlag = m_camsOnTop;
    f.save(AppPaths::pathIn(m_ctx.settings.appDir, "Data/chatcolor.dat"));
}

// ---- keys

bool RoomWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_sendBox && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Ctrl+Enter adds a line break. A plain Enter does not send at once: it arms m_sendTimer,
        // whose fired signal calls sendText.
        if (enter && key->modifiers() == Qt::ControlModifier) {
            m_sendBox->appendText("\n");
            return true;
        }
        if (enter) {
            m_sendBox->moveCursor(QTextCursor::End);
            m_sendTimer->setEnabled(true);
            return true;
        }
        // Alt+S sends at once without the timer. The same key in keyPressEvent covers the case
        // where the box lacks focus.
        if (key->key() == Qt::Key_S && key->modifiers() == Qt::AltModifier) {
            sendText();
            return true;
        }
        // Only keys that produce text count as typing; arrows and modifiers do not.
        if (!key->text().isEmpty()) sendBoxKeyTyped();
    }
    return QWidget::eventFilter(watched, event);
}

void RoomWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    limitRightPanel();
}

void RoomWindow::limitRightPanel() {
    // The user list may take at most half the window, but never less than its controls need.
    m_rightPanel->setMaximumWidth(std::max(m_rightPanel->minimumSizeHint().width(), width() / 2));
}

void RoomWindow::fitMinimumSize() {
    // The media layers add their controls after the window is built, and their texts change with the state
    // ("Start Publish", the voice type): the minimum is taken again whenever the controls ask for room.
    const QSize wanted = layout()->totalMinimumSize().expandedTo(QSize(kMinWidth, kMinHeight));
    // The minimum never exceeds the maximum size, which setUp sets to the screen size.
    const QSize fitted = wanted.boundedTo(maximumSize());
    if (minimumSize() != fitted) setMinimumSize(fitted);
    // The right panel's cap depends on the width, so it is recomputed whenever the minimum is
    // taken.
    limitRightPanel();
}

bool RoomWindow::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // The base class handles the layout request first, so the layout's minimum is current when
        // fitMinimumSize reads it.
        const bool handled = QWidget::event(event);
        fitMinimumSize();
        return handled;
    }
    return QWidget::event(event);
}

void RoomWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Esc means "close this box" everywhere else: leaving a room on it, floor place and all, is asked
        // first. The close box, "Exit Room" and Ctrl+W leave at once.
        askLeave();
        return;
    }
    if ((event->key() == Qt::Key_C || event->key() == Qt::Key_Insert) &&
        event->modifiers() == Qt::ControlModifier) {
        // Ctrl+C and Ctrl+Insert copy the view's selection even while focus is elsewhere; line
        // breaks become '\n' as in copySelection.
        if (m_view->textCursor().hasSelection())
            QApplication::clipboard()->setText(
                m_view->textCursor().selectedText().replace(QChar(0x2029), '\n'));
        return;
    }
    if (event->key() == Qt::Key_S && event->modifiers() == Qt::AltModifier) {
        sendText();
        return;
    }
    const QString text = event->text();
    // A printable key pressed while focus is elsewhere is moved into the visible send box, and
    // focus follows it.
    if (!text.isEmpty() && text != "\n" && text.at(0).isPrint() && m_sendBox->isVisible() &&
        !m_sendBox->hasFocus()) {
        m_sendBox->appendText(text);
        m_sendBox->setFocus();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- leaving

bool RoomWindow::handRaised() const {
    return m_users->isHandRaised(m_ctx.state.ownNick);
}

void RoomWindow::sendLeaveMessages() {
    // The mic and a raised hand are given back to the server before the exit, so the room does not
    // keep them for a user who left.
    if (m_ctx.state.holdsMic)
        m_ctx.connection.send(net::toServer::DelMic::User(m_ctx.state.ownNick),
                              net::toServer::DelMic::Room(m_room), net::toServer::DelMic::Group(m_group));
    if (handRaised())
        m_ctx.connection.send(net::toServer::SetHand::User(m_ctx.state.ownNick),
                              net::toServer::SetHand::Room(m_room), net::toServer::SetHand::Group(m_group));
}

void RoomWindow::unregister() {
    // Both leave and the destructor call this, and m_left makes it run once.
    if (m_left) return;
    m_left = true;
    QFile geometryFile(AppPaths::pathIn(m_ctx.settings.appDir, "Data/chatform.dat"));
    // The geometry saved here is the one setUp restores in the next window.
    if (geometryFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        geometryFile.write(platform::geometryLines(geometry()));
    if (publishingCam)
        m_ctx.connection.send(net::toServer::VCapOFF::OwnNick(m_ctx.state.ownNick),
                              net::toServer::VCapOFF::Room(m_room));
    m_ctx.connection.send(net::toServer::ExitRoom::OwnNick(m_ctx.state.ownNick),
                          net::toServer::ExitRoom::Group(m_group), net::toServer::ExitRoom::Room(m_room));
    RoomWindowRegistry::of(m_ctx).remove(m_formName);
    // writeConfig saves the style; it still skips the save if m_setupGuard is set.
    writeConfig();
}

void RoomWindow::leave() {
    if (m_left) return;
    sendLeaveMessages();
    // The exit messages and the registry row go at once, so that a join sent right after leaving finds the
    // room left and the registry without this window.
    unregister();
    hide();
    // The window is hidden now and deleted later, so callers still on the stack keep a valid
    // object.
    deleteLater();
}

void RoomWindow::askLeave() {
    // The answer may come after the window is gone; the QPointer then turns null and the callback
    // does nothing.
    QPointer<RoomWindow> self(this);
    session::showMessage(session::DialogKind::Confirmation, "Leave the room " + fromAnsi(m_room) + "?",
                         [self](bool yes) {
                             if (yes && self) self->leave();
                         });
}

void RoomWindow::closeEvent(QCloseEvent* event) {
    // The close is refused so that leave can run its order of steps; leave then hides and deletes
    // the window itself.
    event->ignore();
    leave();
}

// ---- user list

void RoomWindow::addUserRow(const QByteArray& name, const QByteArray& owner) {
    userTable.append({{"Name", name}, {"Owner", owner}});
    // m_userKeys keeps lower-cased names, so membership checks ignore case.
    m_userKeys.insert(name.toLower());
}

void RoomWindow::removeUserRow(const QByteArray& name) {
    const int row = userTable.find("Name", name, Qt::CaseInsensitive);
    if (row >= 0) userTable.deleteRow(row);
    m_userKeys.remove(name.toLower());
}

void RoomWindow::refresh() {
    // All three lists are emptied before the request; the server's replies fill them again.
    userTable.clear();
    m_userKeys.clear();
    m_users->clear();
    net::sendCommand(m_ctx.connection.framed(), net::makeCommand("GetChatUsers", {m_room}) +
                                                    net::makeCommand("GetVideoUsers", {m_room}));
}

bool RoomWindow::setTarget(const QByteArray& name) {
    // Only names among the user rows become the target. When the user list has no entry for the
    // name, the type is nullopt and the flags are empty.
    if (!hasUserRow(name)) return false;
    m_target = name;
    const RoomUserData* u = m_users->find(name);
    m_targetType = u ? u->accountType : std::nullopt;
    m_targetFlags[int(RedDot::NoText)] = u ? u->textFlag : QByteArray();
    m_targetFlags[int(RedDot::NoVideo)] = u ? u->videoFlag : QByteArray();
    m_targetFlags[int(RedDot::NoVoice)] = u ? u->voiceFlag : QByteArray();
    m_targetFlags[int(RedDot::NotAll)] = u ? u->notAllFlag : QByteArray();
    return true;
}

bool RoomWindow::isModeratorHere() const {
    return isModerator(m_ctx.state.accountType, m_owner);
}

ChatMenuState RoomWindow::menuState() const {
    auto onContactList = [this](const session::MemoryTable& t) {
        const int row = t.find("Name", m_target, Qt::CaseInsensitive);
        // A user counts as a contact only when the row's "CL" value is "1".
        return row >= 0 && t.valueAt(row, "CL") == "1";
    };
    const contacts::ContactList& list = contacts::ContactList::of(m_ctx);
    RoomMenuFacts facts;
    facts.ownType = m_ctx.state.accountType;
    facts.ownsRoom = m_owner;
    facts.targetIsSelf = m_target.compare(m_ctx.state.ownNick, Qt::CaseInsensitive) == 0;
    facts.targetOnlineContact = onContactList(list.onlineUsers);
    facts.targetOfflineContact = onContactList(list.offlineContacts);
    facts.targetBlocked = contacts::isBlocked(m_ctx, m_target);
    return roomUserMenu(facts);
}

void RoomWindow::kick() {
    const bool self = m_target.compare(m_ctx.state.ownNick, Qt::CaseInsensitive) == 0;
    if (!mayRestrict(m_ctx.state.accountType, m_owner, m_targetType, self)) {
        session::showMessage(session::DialogKind::Warning, "Cannot kick this user.");
        return;
    }
    // Copies are captured, so the answer still works after the window has gone.
    const QByteArray target = m_target, room = m_room;
    session::ClientContext* ctx = &m_ctx;
    session::showMessage(session::DialogKind::InformationYesNo, "Kick User " + fromAnsi(target) + " ?",
                         [ctx, target, room](bool ok) {
                             if (ok)
                                 ctx->connection.send(net::toServer::KikUser::Target(target),
                                                      net::toServer::KikUser::Room(room));
                         });
}

void RoomWindow::ban() {
    const bool self = m_target.compare(m_ctx.state.ownNick, Qt::CaseInsensitive) == 0;
    if (!mayRestrict(m_ctx.state.accountType, m_owner, m_targetType, self) || !ui().banUser) {
        session::showMessage(session::DialogKind::Warning, "Cannot ban this user.");
        return;
    }
    ui().banUser(m_target);
}

void RoomWindow::restrictTarget(RedDot restriction, bool set) {
    if (!connected()) return;
    // Setting a restriction needs moderator rights here and an unprotected target. Lifting one is
    // not checked here.
    if (set && (!isModeratorHere() || isProtected(m_targetType))) return;
    // The four stored flags are joined in index order to rebuild the target's flag string before
    // one restriction is changed.
    const QByteArray flags = m_targetFlags[0] + m_targetFlags[1] + m_targetFlags[2] + m_targetFlags[3];
    m_ctx.connection.send(net::toServer::SetRDot::Target(m_target),
                          net::toServer::SetRDot::Flags(redDotFlags(flags, restriction, set)),
                          net::toServer::SetRDot::Room(m_room));
}

void RoomWindow::clearTextChatForAll() {
    m_ctx.connection.send(net::toServer::ClearChat::Group(m_group), net::toServer::ClearChat::Room(m_room));
}

void RoomWindow::closeRoomForAll() {
    const QByteArray group = m_group, room = m_room;
    session::ClientContext* ctx = &m_ctx;
    session::showMessage(session::DialogKind::Confirmation,
                         "Close Room " + fromAnsi(room) + " ?\r\r" + "WARNING: Room will be DELETED!",
                         [ctx, group, room](bool ok) {
                             if (ok)
                                 ctx->connection.send(net::toServer::DelRoom::Group(group),
                                                      net::toServer::DelRoom::Room(room));
                         });
}

void RoomWindow::doubleClickTarget() {
    // A moderator's double click on an unprotected user sends the flags from doubleClickFlags for
    // the NotAll dot. Anyone else opens a message, when the menu would offer one.
    if (isModeratorHere() && !isProtected(m_targetType)) {
        m_ctx.connection.send(
            net::toServer::SetRDot::Target(m_target),
            net::toServer::SetRDot::Flags(doubleClickFlags(m_targetFlags[int(RedDot::NotAll)])),
            net::toServer::SetRDot::Room(m_room));
        return;
    }
    if (menuState().sendEntries && openMessage) openMessage(m_target);
}

void RoomWindow::userDetails() {
    m_ctx.connection.send(net::toServer::GetInfo::Nick(m_target));
}

void RoomWindow::showUserMenu(const QPoint& globalPos, const QModelIndex& index) {
    if (!index.isValid() || !setTarget(m_users->at(index.row()).name)) return;
    const ChatMenuState s = menuState();
    QMenu menu(this);
    // Ampersands are doubled, so a name shows as typed instead of turning a letter into a
    // shortcut.
    menu.addAction(fromAnsi(m_target).replace(u'&', QStringLiteral("&&")))->setEnabled(false);
    if (s.sendEntries && openMessage)
        menu.addAction("Send &Message", this, [this] { openMessage(m_target); });
    if (s.sendEntries && contacts::ui().openWindow)
        menu.addAction("Send &Voicemail", this,
                       [this] { contacts::ui().openWindow("SendVoicemail", m_target); });
    if (s.sendEntries && contacts::ui().sendFile)
        menu.addAction("Send &File...", this, [this] {
            const QString file = QFileDialog::getOpenFileName(this);
            if (!file.isEmpty()) contacts::ui().sendFile(file, m_target);
        });
    menu.addAction("User &Details", this, &RoomWindow::userDetails);
    QMenu* adminsPack = nullptr;
    if (s.adminsPack) {
        QMenu* admins = adminsPack = menu.addMenu("Admins &Pack");
        admins->addAction("&Kick", this, &RoomWindow::kick);
        if (s.ban && ui().banUser) admins->addAction("&Ban", this, &RoomWindow::ban);
        admins->addAction("&No text", this, [this] { restrictTarget(RedDot::NoText, true); });
        admins->addAction("No &video", this, [this] { restrictTarget(RedDot::NoVideo, true); });
        admins->addAction("No v&oice", this, [this] { restrictTarget(RedDot::NoVoice, true); });
        admins->addAction("&Allow text", this, [this] { restrictTarget(RedDot::NoText, false); });
        admins->addAction("Allo&w video", this, [this] { restrictTarget(RedDot::NoVideo, false); });
        admins->addAction("Allow vo&ice", this, [this] { restrictTarget(RedDot::NoVoice, false); });
        admins->addAction("&Clear Text Chat", this, &RoomWindow::clearTextChatForAll);
        if (s.roomBanner && ui().editRoomBanner)
            admins->addAction("&Room Banner", this, [this] { ui().editRoomBanner(m_group, m_room); });
        admins->addAction("C&lose Room", this, &RoomWindow::closeRoomForAll);
    }
    // Each extension gets the menu and the admins submenu, which is null when the submenu is not
    // shown.
    for (const auto& extend : ui().userMenu)
        extend(*this, menu, adminsPack);
    if (s.addContact)
        menu.addAction("&Add user to Contact List", this, [this] {
            m_ctx.connection.send(net::toServer::AddCList::OwnNick(m_ctx.state.ownNick),
                                  net::toServer::AddCList::Target(m_target));
        });
    if (s.deleteContact)
        menu.addAction("Delete User from Contact &List", this, [this] {
            m_ctx.connection.send(net::toServer::DelCList::OwnNick(m_ctx.state.ownNick),
                                  net::toServer::DelCList::Target(m_target));
        });
    if (s.addBlock)
        menu.addAction("Add User to &Block List", this, [this] {
            contacts::askBlock(m_ctx, m_target);
            // The list is repainted so the " [blocked]" mark follows the block list.
            m_userView->viewport()->update();
        });
    if (s.removeBlock)
        menu.addAction("&Remove User from Block List", this, [this] {
            contacts::askUnblock(m_ctx, m_target);
            m_userView->viewport()->update();
        });
    menu.exec(globalPos);
}

} // namespace korvex::rooms
