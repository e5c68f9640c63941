/*
 * Implements the room window: it builds the chat view, send box, style tools and user list,
 * registers the window in the session's ChatFormTable and in a process-wide list of live forms,
 * and turns typed text, menu choices and key presses into server commands. A window is set up on
 * its first show, and again after a rejoin, from the style, charset and geometry files under Data.
 * Style changes are saved back to the style file unless m_setupGuard marks them as made by code.
 * Received lines pass through appendLine into a bounded history, which reloadView redraws after a
 * charset change or a copy. Leaving sends the leave and exit commands and removes the registry row
 * once (guarded by m_left), then hides the window and deletes it later.
 */
#include "rooms/TChatForm.h"

#include "contacts/ChatStyleFile.h"
#include "contacts/ChatView.h"
#include "contacts/Contacts.h"
#include "contacts/EncodingMenu.h"
#include "contacts/FaceBox.h"
#include "contacts/PictureQueue.h"
#include "contacts/SafeHtml.h"
#include "contacts/SendBox.h"
#include "contacts/Smileys.h"
#include "contacts/UiHelpers.h"
#include "formats/LineFile.h"
#include "net/Clock.h"
#include "net/Command.h"
#include "net/SendCommand.h"
#include "net/TBBClient.h"
#include "platform/AppPaths.h"
#include "platform/Timer.h"
#include "platform/WindowPlacement.h"
#include "rooms/CustomColours.h"
#include "rooms/PaintLines.h"
#include "rooms/RoomModeration.h"
#include "rooms/RoomText.h"
#include "rooms/RoomUserDelegate.h"
#include "rooms/RoomUserList.h"
#include "rooms/Rooms.h"
#include "rooms/SmilePanel.h"
#include "session/Dialogs.h"
#include "session/Skin.h"
#include "session/TDM.h"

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
#include <QSaveFile>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvex::rooms {

using platform::AppPaths;
using session::FromAnsi;
using session::ToAnsi;

namespace {

// The live windows of the process. Each QPointer turns null when its window is destroyed, and the
// destructor prunes those null entries.
QList<QPointer<TChatForm>>& forms() {
    static QList<QPointer<TChatForm>> list;
    return list;
}

// The counter behind each window name ("chat1", "chat2", ...). It is never reset, so a name is not
// reused even after its window closes.
quint64 nextFormNumber() {
    static quint64 n = 0;
    return ++n;
}

// The current time from the network clock, so typing notices and picture file names use the same
// time source.
QDateTime now() {
    return QDateTime::fromMSecsSinceEpoch(net::Clock::NowMs());
}

} // namespace

// The window appends its row to ChatFormTable and itself to forms() before any control exists.
// m_media is true only when the table was empty, which makes the first window opened while none is
// registered the media window.
TChatForm::TChatForm(session::TDM& dm, const QByteArray& room, const QByteArray& group, QWidget* parent)
    : QWidget(parent, Qt::Window), m_dm(dm), m_formName("chat" + QByteArray::number(nextFormNumber())),
      m_room(room), m_group(group), m_sendTimer(new platform::Timer(100, this)),
      m_typingTimer(new platform::Timer(2000, this)) {
    setObjectName(QString::fromLatin1(m_formName));
    setWindowTitle(FromAnsi(room));
    setMinimumSize(662, 300);
    resize(800, 560); // until "Data/chatform.dat" holds the size the user chose
    m_media = dm.ChatFormTable.IsEmpty();
    dm.ChatFormTable.Append({{"FormName", m_formName}, {"Name", room}});
    forms().append(this);

    m_setupGuard = true; // building the controls is not a style change to save
    m_users = new RoomUserList(this);
    session::TDM* d = &dm;
    // The user list asks the session's block list about each name. The lambda captures the TDM
    // pointer, not the window.
    m_users->SetBlockedCheck([d](const QByteArray& name) { return IsBlocked(*d, name); });
    m_smileys = std::make_unique<contacts::SmileyTable>(contacts::SmileyFolder(dm), dm.WebHost);
    m_policy = std::make_unique<contacts::HtmlPolicy>(contacts::MessagePolicy(dm));
    // Pictures that are not received drawings go through this queue. It is given the smiley
    // folder, Data/Cache/Pictures and the web host, and it must exist before buildUi because the
    // view's image hook calls it.
    m_pictures = new contacts::PictureQueue(
        contacts::SmileyFolder(dm), AppPaths::PathIn(dm.AppDir, "Data/Cache/Pictures"), dm.WebHost, this);
    buildUi();
    // The smiley panel is created after buildUi as a child that floats over the window, outside
    // every layout, and it hides itself after each pick.
    m_smilePanel = new SmilePanel(this);
    m_smilePanel->Fill(contacts::SmileyFolder(dm), *m_smileys);
    connect(m_smilePanel, &SmilePanel::SmileClicked, this, [this](int picture) {
        InsertSmiley(picture);
        m_smilePanel->hide();
    });

    // Enter never sends directly: it starts this 100 ms single-shot timer, whose firing calls
    // SendText.
    m_sendTimer->SetSingleShot(true);
    connect(m_sendTimer, &platform::Timer::OnTimer, this, &TChatForm::SendText);
    // A 2 s single-shot timer for the typing line. When it fires, rebuildTyping recomputes the
    // text and re-arms the timer only while that text is non-empty.
    m_typingTimer->SetSingleShot(true);
    connect(m_typingTimer, &platform::Timer::OnTimer, this, [this] {
        m_typingTimer->SetEnabled(false);
        rebuildTyping();
    });
    // The defaults before any file is read are bold and HTML size 2, and index 1 of the size box
    // is "2". The guard is still set here, so the toggled handlers of these controls do not write
    // the style file.
    m_style = contacts::TextStyle{};
    m_style.bold = true;
    m_style.size = "2";
    m_boldButton->setChecked(true);
    m_sizeBox->setCurrentIndex(1);
    m_setupGuard = false;

    // A lost connection: the user list is kept as it was, greyed, and the status line says why; the server's
    // answer to the re-join (Rejoin, or a refusal) ends that state.
    connect(&dm, &session::TDM::SessionOnlineChanged, this, [this](bool online) {
        // Only a drop while logged in counts. Coming online, or going offline after a logout,
        // leaves the window unchanged.
        if (online || !m_dm.LoggedIn) return;
        m_rejoinPending = true;
        m_userView->setEnabled(false);
        SetStatusText(QString::fromLatin1(session::NotConnectedNotice));
    });
}

// This runs also after Leave's deleteLater. unregister does nothing the second time because m_left
// is set, and the list then drops this entry and any null entries left by other windows.
TChatForm::~TChatForm() {
    unregister();
    forms().removeAll(this);
    forms().removeAll(nullptr);
}

void TChatForm::buildUi() {
    m_view = new contacts::ChatView(this);
    m_view->setObjectName("ChMemo");
    m_view->ImageRequest = [this](const QUrl& url) -> QVariant {
        // A received drawing: its own file in the drawings' folder, whatever folder the tag names.
        if (url.isLocalFile() && IsTempPictureSource(url.fileName())) {
            // Drawings are loaded only from Data/Temp by file name, so a tag cannot point the
            // loader at another folder. An empty or unreadable file falls through to the picture
            // queue.
            const QString path = AppPaths::PathIn(m_dm.AppDir, "Data/Temp/" + url.fileName());
            QImage image;
            if (QFileInfo(path).size() > 0) image.load(path);
            if (!image.isNull()) return image;
        }
        // Everything else (smileys, whether their tags name the local folder or the web host, and web
        // pictures) follows the message window's rules: the queue answers from the smiley folder or its
        // cache and never reads the path a tag names.
        return m_pictures->Request(url);
    };
    // The queue answers later; Ready hands the image back to the view so it can redraw.
    connect(m_pictures, &contacts::PictureQueue::Ready, m_view, &contacts::ChatView::DeliverImage);
    connect(m_view, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        // A clicked link is passed to the desktop only when IsOpenableAddress accepts it; any
        // other click does nothing.
        if (contacts::IsOpenableAddress(url.toEncoded())) QDesktopServices::openUrl(url);
    });
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.setObjectName("PopupMenu2");
        menu.addAction("&Clear My Text Chat", this, &TChatForm::ClearMyTextChat);
        menu.addAction("Select &All", m_view, &QTextBrowser::selectAll);
        menu.addAction("C&opy", this, &TChatForm::CopySelection);
        // The submenu shows the view's current charset. Picking one stores it in
        // Data/ChatCharset.dat and redraws the whole history with it.
        menu.addMenu(contacts::EncodingMenu(&menu, m_view->Charset(), [this](int n) { SetViewCharset(n); }));
        menu.exec(m_view->mapToGlobal(pos));
    });

    m_sendBox = new contacts::SendBox(this);
    m_sendBox->setObjectName("SendMemo");
    // The window filters the send box's key presses (see eventFilter) to catch Enter, Ctrl+Enter,
    // Alt+S and typing.
    m_sendBox->installEventFilter(this);
    m_sendBox->setMaximumHeight(70);
    m_sendBox->setMinimumHeight(25);
    m_view->setMinimumHeight(30);
    m_sendBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_sendBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.setObjectName("SendPopup");
        menu.addAction("C&opy", m_sendBox, &contacts::SendBox::copy);
        menu.addAction("Paste", m_sendBox, &contacts::SendBox::paste);
        menu.addAction("Cut", m_sendBox, &contacts::SendBox::cut);
        // This submenu changes only m_sendCharset and its file. SendText passes that charset's
        // code page to ComposeRoomLine.
        menu.addMenu(contacts::EncodingMenu(&menu, m_sendCharset, [this](int n) { SetSendCharset(n); }));
        menu.exec(m_sendBox->mapToGlobal(pos));
    });

    auto* send = new QPushButton("Send", this);
    send->setObjectName("SendButton");
    connect(send, &QPushButton::clicked, this, &TChatForm::SendText);
    auto* exit = new QPushButton("Exit Room", this);
    connect(exit, &QPushButton::clicked, this, &TChatForm::Leave);
    m_smileyButton = new QPushButton(":-)", this);
    m_smileyButton->setObjectName("SmileButton");
    connect(m_smileyButton, &QPushButton::clicked, this, &TChatForm::ToggleSmilePanel);
    m_boldButton = new QToolButton(this);
    m_boldButton->setText("B");
    m_boldButton->setCheckable(true);
    // Each style control updates m_style, restyles the send box and saves the style. During
    // construction and setUp the guard turns the save into a no-op.
    connect(m_boldButton, &QToolButton::toggled, this, [this](bool on) {
        m_style.bold = on;
        applySendFont();
        WriteConfig();
    });
    m_italicButton = new QToolButton(this);
    m_italicButton->setText("I");
    m_italicButton->setCheckable(true);
    connect(m_italicButton, &QToolButton::toggled, this, [this](bool on) {
        m_style.italic = on;
        applySendFont();
        WriteConfig();
    });
    m_sizeBox = new QComboBox(this);
    m_sizeBox->setObjectName("SizeBox");
    // Sizes "1" to "4" sit at indexes 0 to 3, the same range WriteConfig clamps sizeIndex into.
    m_sizeBox->addItems({"1", "2", "3", "4"});
    m_sizeBox->setMinimumWidth(40); // the skin's border and arrow leave no room for the digit otherwise
    connect(m_sizeBox, &QComboBox::currentTextChanged, this, [this](const QString& size) {
        m_style.size = size.toLatin1();
        applySendFont();
        WriteConfig();
    });
    auto* textColour = new QPushButton("Color", this);
    textColour->setObjectName("colorgrid");
    connect(textColour, &QPushButton::clicked, this, [this] {
        // m_style.colour holds the integer form that FromWinColour and WinColourOf convert, while
        // the dialog works with QColor. A cancelled dialog returns an invalid colour and changes
        // nothing.
        const QColor c = QColorDialog::getColor(FromWinColour(m_style.colour), this);
        if (!c.isValid()) return;
        m_style.colour = WinColourOf(c);
        applySendFont();
        WriteConfig();
    });
    m_fontBox = new contacts::FaceBox(this);
    connect(m_fontBox, &contacts::FaceBox::FaceChosen, this, [this](const QByteArray& face) {
        m_style.face = face;
        applySendFont();
        WriteConfig();
    });
    auto* nameColour = new QPushButton("Select My Color", this);
    connect(nameColour, &QPushButton::clicked, this, &TChatForm::SelectMyColor);
    PickColour = [this](const QColor& initial) { return QColorDialog::getColor(initial, this); };

    m_userView = new QListView(this);
    m_userView->setObjectName("VTS");
    m_userView->setModel(m_users);
    // With NoSelection the list never marks rows itself; the menu target is chosen only through
    // SetTarget.
    m_userView->setItemDelegate(new RoomUserDelegate(m_users, m_userView));
    m_userView->setSelectionMode(QAbstractItemView::NoSelection);
    m_userView->setUniformItemSizes(true);
    m_userView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_userView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        showUserMenu(m_userView->viewport()->mapToGlobal(pos), m_userView->indexAt(pos));
    });
    connect(m_userView, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click acts only when the clicked name still has a UserTable row, because
        // SetTarget fails otherwise.
        if (index.isValid() && SetTarget(m_users->At(index.row()).name)) DoubleClickTarget();
    });
    auto* refresh = new QPushButton("Refresh", this);
    refresh->setObjectName("RefBut");
    refresh->setToolTip("Refresh user list");
    connect(refresh, &QPushButton::clicked, this, &TChatForm::RefButClick);

    m_status = new QLabel(this);
    m_status->setObjectName("StatusBar");

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_userView);
    rightLayout->addWidget(refresh);
    // The right panel's floor width, which resizeEvent never lets the maximum width drop below.
    right->setMinimumWidth(185);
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
    // The splitter gives extra width to the chat side and the user list in a 3:1 ratio.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    // The send box's counter widget sits at the right end of the status row.
    statusRow->addWidget(m_sendBox->Counter);
    layout->addLayout(statusRow);
}

// ---- registry

TChatForm* TChatForm::FindByFormName(const QByteArray& formName) {
    // Only windows that are alive and have not left count, so a window waiting for deleteLater is
    // no longer found.
    for (const auto& f : forms())
        if (f && !f->m_left && f->m_formName == formName) return f;
    return nullptr;
}

TChatForm* TChatForm::FindByRoom(session::TDM& dm, const QByteArray& room) {
    // Locate positions the table on the first name matching without regard to case, and Value then
    // reads that row. The found window therefore also becomes the one Current returns, and no
    // match gives null.
    if (!dm.ChatFormTable.Locate("Name", room, Qt::CaseInsensitive)) return nullptr;
    return FindByFormName(dm.ChatFormTable.Value("FormName"));
}

TChatForm* TChatForm::Current(session::TDM& dm) {
    // Eof means there is no current row, for an empty table or a cursor past the end, and the
    // result is then null.
    if (dm.ChatFormTable.Eof()) return nullptr;
    return FindByFormName(dm.ChatFormTable.Value("FormName"));
}

QList<TChatForm*> TChatForm::All(session::TDM& dm) {
    QList<TChatForm*> list;
    // Windows come back in table order; names whose window is gone or has left are skipped.
    for (const QByteArray& name : dm.ChatFormTable.Column("FormName"))
        if (TChatForm* f = FindByFormName(name)) list.append(f);
    return list;
}

void TChatForm::SetInvisible() {
    m_invisible = true;
    SetStatusText("You are invisible in this room");
}

// ---- showing and set-up

void TChatForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag is true from construction and set again by Rejoin, so set-up runs on the first show
    // and on the next one after a rejoin.
    if (m_setupPending) setUp();
}

void TChatForm::setUp() {
    // The room with this exact name gets no smileys. The button is disabled and hidden, and
    // AddChatLine checks isEnabled to skip expanding codes.
    if (m_room == "Korvex Help") {
        m_smileyButton->setEnabled(false);
        m_smileyButton->hide();
    }
    m_setupPending = false;
    session::ApplySkin(this, m_dm);
    session::ApplyListImage(m_userView, m_dm);
    m_sendBox->setStyleSheet(session::EditBackgroundCss(m_dm));
    if (!m_dm.FontName.isEmpty()) m_view->document()->setDefaultFont(QFont(FromAnsi(m_dm.FontName)));
    m_setupGuard = true;
    // The style is reset to its defaults, and Data/chatcolor.dat overrides them when the file
    // exists. The history and the view are cleared either way, so a rejoin starts with an empty
    // chat.
    m_style = contacts::TextStyle{};
    m_style.bold = true;
    m_style.size = "2";
    m_nameColor = "#000000";
    m_history.clear();
    m_view->Reload({});
    const QString stylePath = AppPaths::PathIn(m_dm.AppDir, "Data/chatcolor.dat");
    if (QFile::exists(stylePath)) {
        const contacts::ChatStyleFile f = contacts::ChatStyleFile::Load(stylePath);
        f.ApplyTo(m_style);
        m_nameColor = f.nameColor;
        m_camsOnTop = f.optionFlag;
        if (m_style.face.trimmed().isEmpty()) m_style.face = "Tahoma";
    }
    m_boldButton->setChecked(m_style.bold);
    m_italicButton->setChecked(m_style.italic);
    m_sizeBox->setCurrentText(QString::fromLatin1(m_style.size));
    // The face falls back to Tahoma here as well, which covers the case where no style file was
    // read.
    m_style.face = m_style.face.trimmed().isEmpty() ? QByteArray("Tahoma") : m_style.face;
    // The list shows the face that goes out, marked when this computer draws another one in its place.
    m_fontBox->SetFace(m_style.face);
    applySendFont();

    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, the window is fitted to an assumed 1024x768 area.
    const QSize screenSize = screen ? screen->size() : QSize(1024, 768);
    const QRect workArea = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), screenSize);
    setMaximumSize(screenSize);
    setGeometry(platform::FitToScreen(geometry(), screenSize, workArea));
    // Asks the server for the room's banner, tagged with this window's name.
    m_dm.SendCmd("GetBanner", {"0", m_formName, m_room});

    m_view->SetCharset(contacts::ReadCharsetFile(AppPaths::PathIn(m_dm.AppDir, "Data/ChatCharset.dat")));
    m_sendCharset = contacts::ReadCharsetFile(AppPaths::PathIn(m_dm.AppDir, "Data/SendCharset.dat"));

    // Position and size from the last session when the file has them.
    if (const auto lines = formats::ReadLines(AppPaths::PathIn(m_dm.AppDir, "Data/chatform.dat")))
        setGeometry(platform::RestoreGeometryLines(geometry(), *lines, screenSize));
    m_sendBox->setFocus();
    // Once the guard is cleared, later changes to the controls save the style again.
    m_setupGuard = false;
}

// Ends the lost-connection state. Only the two not-connected texts are removed from the status
// line, so any other status stays.
void TChatForm::Rejoin() {
    m_rejoinPending = false;
    m_userView->setEnabled(true);
    if (StatusText() == QLatin1String(session::NotConnectedNotice) ||
        StatusText() == QLatin1String(session::NotSentNotConnected))
        SetStatusText({});
    m_setupPending = true;
    // A visible window runs setUp now; a hidden one runs it from its show event. The user list is
    // then cleared and requested again.
    if (isVisible())
        setUp();
    else
        show();
    RefButClick();
}

void TChatForm::applySendFont() {
    QFont font = m_sendBox->font();
    font.setBold(m_style.bold);
    font.setItalic(m_style.italic);
    font.setFamily(FromAnsi(m_style.face));
    // HTML sizes 1 to 7 as the send box shows them.
    static const int points[] = {6, 8, 10, 14, 16, 18, 24};
    // The size is clamped to 1..7 and used as a zero-based index: "2" gives points[1], which is 8
    // pt. A non-numeric size reads as 0 and clamps to 1, giving 6 pt.
    font.setPointSize(points[std::clamp(m_style.size.toInt(), 1, 7) - 1]);
    m_sendBox->setFont(font);
    QPalette pal = m_sendBox->palette();
    pal.setColor(QPalette::Text, FromWinColour(m_style.colour));
    m_sendBox->setPalette(pal);
}

// ---- chat view

void TChatForm::AddChatLine(const QByteArray& user, const QByteArray& html, bool smileys) {
    Q_UNUSED(user)
    QByteArray line = html;
    // The smileys flag marks lines from users. Only those lines are filtered by the policy and
    // expanded, and system lines built by this window pass through unfiltered.
    if (smileys) {
        // Lines of other users are untrusted: only the markup this program writes survives, and links open
        // only for the safe schemes.
        line = contacts::FilterMessageHtml(line, *m_policy);
        if (m_smileyButton->isEnabled()) line = ExpandLineSmileys(line, *m_smileys);
    }
    appendLine(line + "<br> ");
}

void TChatForm::appendLine(const QByteArray& line) {
    m_history.append(line);
    // The history keeps at most MaxHistory lines by dropping the oldest, so a 1001st line drops
    // the first. The view only appends the new line, without a full reload.
    if (m_history.size() > MaxHistory) m_history.removeFirst();
    m_view->AppendLine(line);
    m_view->ScrollToBottom();
}

void TChatForm::AddPaintLine(const QByteArray& user, const QByteArray& html, const QByteArray& picture) {
    Q_UNUSED(user)
    const QString tempDir = AppPaths::PathIn(m_dm.AppDir, "Data/Temp");
    QDir().mkpath(tempDir);
    const QString path = tempDir + '/' + UniquePictureName(tempDir, now()) + ".gif";
    QSaveFile file(path);
    // If the file cannot be written, the drawing is dropped without any line in the chat. The
    // label goes through the same HTML filter as chat lines.
    if (!file.open(QIODevice::WriteOnly) || file.write(net::UnescapeField(picture)) < 0 || !file.commit())
        return;
    appendLine(PaintLineHtml(contacts::FilterMessageHtml(html, *m_policy), path));
}

void TChatForm::AddSystemLine(const QByteArray& user, const char* event) {
    // The shown name takes the casing of the user's UserTable row when one exists, and it is
    // HTML-escaped before going into the system line.
    const int row = UserTable.Find("Name", user, Qt::CaseInsensitive);
    const QByteArray name = row >= 0 ? UserTable.ValueAt(row, "Name") : user;
    AddChatLine({}, RoomSystemLine(contacts::HtmlEscapeBytes(name), event), false);
}

void TChatForm::ClearChat() {
    m_history.clear();
    m_view->Reload({});
}

void TChatForm::ClearMyTextChat() {
    // Unlike ClearChat, this also reapplies the edit background stylesheet to the view and reloads
    // it with one empty line.
    m_history.clear();
    m_view->setStyleSheet(session::EditBackgroundCss(m_dm));
    m_view->Reload({QByteArray()});
}

void TChatForm::CopySelection() {
    if (m_view->textCursor().hasSelection())
        QApplication::clipboard()->setText(m_view->textCursor().selectedText().replace(QChar(0x2029), '\n'));
    reloadView(); // drops the selection
    m_sendBox->setFocus();
}

void TChatForm::SetViewCharset(int charset) {
    m_view->SetCharset(charset);
    contacts::WriteCharsetFile(AppPaths::PathIn(m_dm.AppDir, "Data/ChatCharset.dat"), charset);
    reloadView();
}

void TChatForm::SetSendCharset(int charset) {
    m_sendCharset = charset;
    contacts::WriteCharsetFile(AppPaths::PathIn(m_dm.AppDir, "Data/SendCharset.dat"), charset);
    reloadView();
}

void TChatForm::reloadView() {
    m_view->Reload(m_history);
    m_view->ScrollToBottom();
}

void TChatForm::SetStatusText(const QString& text) {
    m_status->setText(text);
}

QString TChatForm::StatusText() const {
    return m_status->text();
}

// ---- typing

void TChatForm::SetTyping(const QByteArray& user, bool stopped) {
    m_typing.SetTyping(user, stopped, now());
    // A stop notice from any user also rearms the own typing sender with the current time.
    if (stopped) m_typingSender.Rearm(now());
    rebuildTyping();
}

void TChatForm::rebuildTyping() {
    m_typing.SetTyping(m_dm.OwnNick, true, now()); // the own notices never show
    const QByteArray text = m_typing.Refresh(now());
    SetStatusText(FromAnsi(text));
    // The timer runs only while some notice is shown, and its firing calls back into this method.
    m_typingTimer->SetEnabled(!text.isEmpty());
}

void TChatForm::SendBoxKeyTyped() {
    // KeyPressed decides when a burst of typing starts, and the notice goes out only while
    // connected.
    if (m_typingSender.KeyPressed(now()) && connected()) m_dm.SendCmd("Typing", {m_dm.OwnNick, m_room});
}

// ---- sending

bool TChatForm::connected() const {
    // Until the server has taken the user back into the room, a line would only be refused there.
    return m_dm.CanSend() && !m_rejoinPending;
}

QString TChatForm::SendBoxText() const {
    return m_sendBox->toPlainText();
}

void TChatForm::SetSendBoxText(const QString& text) {
    m_sendBox->setPlainText(text);
}

void TChatForm::SendText() {
    // ComposeRoomLine decides both the HTML to send and what stays in the box, using the no-text
    // restriction, the connection and the send code page.
    const RoomLine line =
        ComposeRoomLine(m_sendBox->toPlainText(), m_style, m_nameColor, m_dm.OwnNick, m_dm.RestrictNoText,
                        connected(), contacts::SendCodePage(m_sendCharset).constData());
    // The box is rewritten only when its text has to change, so in the usual case the user's text
    // is not reset.
    if (line.sendBox != m_sendBox->toPlainText()) m_sendBox->setPlainText(line.sendBox);
    if (line.sent) {
        m_dm.SendCmd("ChatMsg", {m_room, m_dm.OwnNick, line.html});
    } else if (!line.sendBox.isEmpty()) {
        // The text stays in the box; the status line says why it did not go.
        if (!connected())
            SetStatusText(QString::fromLatin1(session::NotSentNotConnected));
        else if (m_dm.RestrictNoText)
            SetStatusText(QString::fromLatin1(NoTextStatus));
    }
    m_sendBox->moveCursor(QTextCursor::End);
    m_sendBox->setFocus();
}

void TChatForm::ToggleSmilePanel() {
    if (m_smilePanel->isVisible()) {
        m_smilePanel->hide();
        return;
    }
    // Just above the bar that holds the smiley button, its right edge at the user list's left edge.
    const int right = m_userView->mapTo(this, QPoint(0, 0)).x();
    const int bottom = m_smileyButton->mapTo(this, QPoint(0, 0)).y();
    m_smilePanel->move(std::max(0, right - m_smilePanel->width()),
                       std::max(0, bottom - m_smilePanel->height()));
    m_smilePanel->raise();
    m_smilePanel->show();
}

void TChatForm::InsertSmiley(int picture) {
    // The first code listed for the picture is inserted. A picture without a code goes in as its
    // number between bars, for example "|12|".
    QByteArray code = "|" + QByteArray::number(picture) + "|";
    for (const contacts::SmileyCode& c : m_smileys->SmileyCodes())
        if (c.picture == picture) {
            code = c.code;
            break;
        }
    m_sendBox->AppendText(FromAnsi(code));
}

void TChatForm::SelectMyColor() {
    const QString path = AppPaths::PathIn(m_dm.AppDir, "Data/customcolor.dat");
    const QColor current(QString::fromLatin1(m_nameColor));
    // The saved custom colours, with the current name colour added by WithCurrentColour, fill the
    // dialog's custom slots, and unused slots are white.
    const QList<quint32> custom = WithCurrentColour(LoadCustomColours(path), WinColourOf(current));
    for (int i = 0; i < CustomColourSlots; ++i)
        QColorDialog::setCustomColor(i, i < custom.size() ? FromWinColour(custom[i]) : QColor(Qt::white));
    const QColor chosen = PickColour(current);
    // A cancelled dialog saves nothing. After a valid pick the slots are read back and saved, so
    // colours added in the dialog are kept.
    if (!chosen.isValid()) return;
    ChooseNameColour(chosen);
    QList<quint32> kept;
    for (int i = 0; i < CustomColourSlots; ++i)
        kept.append(WinColourOf(QColorDialog::customColor(i)));
    SaveCustomColours(path, kept);
}

void TChatForm::ChooseNameColour(const QColor& chosen) {
    const QColor background = m_view->palette().color(QPalette::Base);
    // The pick is adjusted against the view's base colour, and the adjusted colour is what is
    // stored and saved.
    const QColor c = LegibleNameColour(chosen, background);
    m_nameColor = contacts::ColorText(WinColourOf(c));
    WriteConfig();
}

void TChatForm::WriteConfig() const {
    // The guard skips saving while code sets the controls, during construction and setUp.
    if (m_setupGuard) return;
    contacts::ChatStyleFile f;
    f.bold = m_style.bold;
    f.italic = m_style.italic;
    // Sizes "1" to "4" become 0 to 3 and anything else is clamped: "7" gives 3, and an empty size
    // gives 0.
    f.sizeIndex = std::clamp(m_style.size.toInt() - 1, 0, 3);
    f.nameColor = m_nameColor;
    f.colour = m_style.colour;
    f.face = m_style.face;
    f.optionFlag = m_camsOnTop;
    f.Save(AppPaths::PathIn(m_dm.AppDir, "Data/chatcolor.dat"));
}

// ---- keys

bool TChatForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_sendBox && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Ctrl+Enter adds a line break instead of sending.
        if (enter && key->modifiers() == Qt::ControlModifier) {
            m_sendBox->AppendText("\n");
            return true;
        }
        // Enter is eaten, so no newline enters the box. The cursor moves to the end and the send
        // timer starts.
        if (enter) {
            m_sendBox->moveCursor(QTextCursor::End);
            m_sendTimer->SetEnabled(true);
            return true;
        }
        if (key->key() == Qt::Key_S && key->modifiers() == Qt::AltModifier) {
            SendText();
            return true;
        }
        // Any other key that produces text counts as typing; Enter and Alt+S have already returned
        // above.
        if (!key->text().isEmpty()) SendBoxKeyTyped();
    }
    return QWidget::eventFilter(watched, event);
}

void TChatForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The user list may take at most half the window.
    m_rightPanel->setMaximumWidth(std::max(m_rightPanel->minimumWidth(), width() / 2));
}

void TChatForm::keyPressEvent(QKeyEvent* event) {
    // Esc at the window itself leaves at once, without asking.
    if (event->key() == Qt::Key_Escape) {
        Leave();
        return;
    }
    if ((event->key() == Qt::Key_C || event->key() == Qt::Key_Insert) &&
        event->modifiers() == Qt::ControlModifier) {
        // Ctrl+C or Ctrl+Insert copies the view's selection. Unlike CopySelection, the view is not
        // reloaded and the selection stays.
        if (m_view->textCursor().hasSelection())
            QApplication::clipboard()->setText(
                m_view->textCursor().selectedText().replace(QChar(0x2029), '\n'));
        return;
    }
    if (event->key() == Qt::Key_S && event->modifiers() == Qt::AltModifier) {
        SendText();
        return;
    }
    const QString text = event->text();
    // A printable key typed while focus is elsewhere goes to the send box, which then takes the
    // focus. In paint mode the box is hidden, so such keys are not redirected.
    if (!text.isEmpty() && text != "\n" && text.at(0).isPrint() && m_sendBox->isVisible() &&
        !m_sendBox->hasFocus()) {
        m_sendBox->AppendText(text);
        m_sendBox->setFocus();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- leaving

bool TChatForm::HandRaised() const {
    return m_users->IsHandRaised(m_dm.OwnNick);
}

void TChatForm::sendLeaveMessages() {
    // Sent before ExitRoom: DelMic when the session holds the mic, and SetHand when the own user's
    // hand is raised in the list.
    if (m_dm.HoldsMic) m_dm.SendCmd("DelMic", {m_dm.OwnNick, m_room, m_group});
    if (HandRaised()) m_dm.SendCmd("SetHand", {m_dm.OwnNick, m_room, m_group});
}

void TChatForm::unregister() {
    // Runs once per window: it saves the geometry, turns off a published cam, sends ExitRoom,
    // deletes the registry row and saves the style. The destructor calls it too, so a window
    // destroyed without Leave still exits.
    if (m_left) return;
    m_left = true;
    QFile geometryFile(AppPaths::PathIn(m_dm.AppDir, "Data/chatform.dat"));
    if (geometryFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        geometryFile.write(platform::GeometryLines(geometry()));
    if (PublishingCam) m_dm.SendCmd("VCapOFF", {m_dm.OwnNick, m_room});
    m_dm.SendCmd("ExitRoom", {m_dm.OwnNick, m_group, m_room});
    const int row = m_dm.ChatFormTable.Find("FormName", m_formName, Qt::CaseSensitive);
    if (row >= 0) m_dm.ChatFormTable.DeleteRow(row);
    WriteConfig();
}

void TChatForm::Leave() {
    if (m_left) return;
    sendLeaveMessages();
    // The exit messages and the registry row go at once, so that a join sent right after leaving finds the
    // room left and the registry without this window.
    unregister();
    hide();
    // deleteLater lets the current click or close event finish before the window goes.
    deleteLater();
}

void TChatForm::closeEvent(QCloseEvent* event) {
    // The close is ignored so the widget does not close itself; Leave hides the window and deletes
    // it later.
    event->ignore();
    Leave();
}

// ---- user list

void TChatForm::AddUserRow(const QByteArray& name, const QByteArray& owner) {
    UserTable.Append({{"Name", name}, {"Owner", owner}});
    // m_userKeys holds the names in lower case, so HasUserRow is a set lookup rather than a table
    // scan. Adding the same name twice appends two rows but keeps one key.
    m_userKeys.insert(name.toLower());
}

void TChatForm::RemoveUserRow(const QByteArray& name) {
    const int row = UserTable.Find("Name", name, Qt::CaseInsensitive);
    if (row >= 0) UserTable.DeleteRow(row);
    m_userKeys.remove(name.toLower());
}

void TChatForm::RefButClick() {
    // Empties the table, the keys and the model, then requests both user lists in a single send.
    // Without a main client, the list stays empty.
    UserTable.Clear();
    m_userKeys.clear();
    m_users->Clear();
    if (m_dm.MainClient)
        net::SendCommand(*m_dm.MainClient, net::MakeCommand("GetChatUsers", {m_room}) +
                                               net::MakeCommand("GetVideoUsers", {m_room}));
}

bool TChatForm::IsBlocked(session::TDM& dm, const QByteArray& name) {
    return dm.BlockedUsers.Find("Name", name, Qt::CaseInsensitive) >= 0;
}

bool TChatForm::SetTarget(const QByteArray& name) {
    // Fails for names without a UserTable row. When the model has no entry, the type and flags are
    // cleared; the flags are kept by position: text, video, voice, then the fourth flag.
    if (!HasUserRow(name)) return false;
    m_target = name;
    const RoomUserData* u = m_users->Find(name);
    m_targetType = u ? u->userType : QByteArray();
    m_targetFlags[0] = u ? u->textFlag : QByteArray();
    m_targetFlags[1] = u ? u->videoFlag : QByteArray();
    m_targetFlags[2] = u ? u->voiceFlag : QByteArray();
    m_targetFlags[3] = u ? u->notAllFlag : QByteArray();
    return true;
}

bool TChatForm::IsModeratorHere() const {
    return IsModerator(m_dm.UserType, m_owner);
}

ChatMenuState TChatForm::MenuState() const {
    ChatMenuState s;
    // The target counts as oneself when it matches the own nick, ignoring case.
    const bool self = m_target.compare(m_dm.OwnNick, Qt::CaseInsensitive) == 0;
    auto onContactList = [this](const session::MemoryTable& t) {
        const int row = t.Find("Name", m_target, Qt::CaseInsensitive);
        return row >= 0 && t.ValueAt(row, "CL") == "1";
    };
    const bool inOnline = onContactList(m_dm.AUserTable);
    const bool inOffline = onContactList(m_dm.PUserTable);
    const bool blocked = IsBlocked(m_dm, m_target);
    s.sendEntries = !self;
    // For example, a room owner with user type "1" gets the admins pack and the banner entry but
    // no ban.
    s.adminsPack = m_dm.UserType == "2" || m_dm.UserType == "3" || m_owner;
    s.ban = m_dm.UserType == "3" && !m_owner;
    s.roomBanner = m_dm.UserType == "2" || m_dm.UserType == "3" || (m_owner && m_dm.UserType == "1");
    s.addContact = !self && !inOnline && !inOffline;
    s.deleteContact = (inOnline && !self) || inOffline;
    s.addBlock = !self && !blocked;
    s.removeBlock = blocked && !self;
    return s;
}

void TChatForm::Kick() {
    const bool self = m_target.compare(m_dm.OwnNick, Qt::CaseInsensitive) == 0;
    // MayRestrict gets the own type, the ownership, the target's type and whether the target is
    // oneself. The confirmation lambda captures copies of the target and room, so a later change
    // of target does not alter who is kicked.
    if (!MayRestrict(m_dm.UserType, m_owner, m_targetType, self)) {
        session::ShowMessage(session::DialogKind::Warning, "Cannot kick this user.");
        return;
    }
    const QByteArray target = m_target, room = m_room;
    session::TDM* dm = &m_dm;
    session::ShowMessage(session::DialogKind::InformationYesNo, "Kick User " + FromAnsi(target) + " ?",
                         [dm, target, room](bool ok) {
                             if (ok) dm->SendCmd("KikUser", {target, room});
                         });
}

void TChatForm::Ban() {
    const bool self = m_target.compare(m_dm.OwnNick, Qt::CaseInsensitive) == 0;
    // Banning needs both permission and a registered BanUser handler.
    if (!MayRestrict(m_dm.UserType, m_owner, m_targetType, self) || !Ui().BanUser) {
        session::ShowMessage(session::DialogKind::Warning, "Cannot ban this user.");
        return;
    }
    Ui().BanUser(m_target);
}

void TChatForm::RestrictTarget(int position, bool set) {
    if (!connected()) return;
    // Setting a restriction needs moderator rights and a target that is not protected, while
    // lifting one needs only a connection. RedDotFlags changes the flag at the chosen position
    // within the four concatenated flags.
    if (set && (!IsModeratorHere() || IsProtected(m_targetType))) return;
    const QByteArray flags = m_targetFlags[0] + m_targetFlags[1] + m_targetFlags[2] + m_targetFlags[3];
    m_dm.SendCmd("SetRDot", {m_target, RedDotFlags(flags, RedDot(position), set), m_room});
}

void TChatForm::ClearTextChatForAll() {
    m_dm.SendCmd("ClearChat", {m_group, m_room});
}

void TChatForm::CloseRoomForAll() {
    const QByteArray group = m_group, room = m_room;
    session::TDM* dm = &m_dm;
    // The confirmation lambda works with copies of the group and room, not with the window.
    session::ShowMessage(session::DialogKind::Confirmation,
                         "Close Room " + FromAnsi(room) + " ?\r\r" + "WARNING: Room will be DELETED!",
                         [dm, group, room](bool ok) {
                             if (ok) dm->SendCmd("DelRoom", {group, room});
                         });
}

void TChatForm::DoubleClickTarget() {
    // A moderator's double click on a target that is not protected sends the flags
    // DoubleClickFlags derives from the fourth flag. Otherwise it opens a message when the menu
    // would offer sending.
    if (IsModeratorHere() && !IsProtected(m_targetType)) {
        m_dm.SendCmd("SetRDot", {m_target, DoubleClickFlags(m_targetFlags[3]), m_room});
        return;
    }
    if (MenuState().sendEntries && OpenMessage) OpenMessage(m_target);
}

void TChatForm::UserDetails() {
    m_dm.SendCmd("GetInfo", {m_target});
}

void TChatForm::showUserMenu(const QPoint& globalPos, const QModelIndex& index) {
    // Nothing is shown for empty space or a name without a row; otherwise that row becomes the
    // target before the menu is built.
    if (!index.isValid() || !SetTarget(m_users->At(index.row()).name)) return;
    const ChatMenuState s = MenuState();
    QMenu menu(this);
    menu.addAction(FromAnsi(m_target))->setEnabled(false);
    // Entries that depend on other layers appear only when those layers have set their hooks.
    if (s.sendEntries && OpenMessage) menu.addAction("Send Message", this, [this] { OpenMessage(m_target); });
    if (s.sendEntries && contacts::Ui().OpenWindow)
        menu.addAction("Send Voicemail", this,
                       [this] { contacts::Ui().OpenWindow("SendVoicemail", m_target); });
    if (s.sendEntries && contacts::Ui().SendFile)
        menu.addAction("Send File...", this, [this] {
            const QString file = QFileDialog::getOpenFileName(this);
            if (!file.isEmpty()) contacts::Ui().SendFile(file, m_target);
        });
    menu.addAction("User Details", this, &TChatForm::UserDetails);
    if (s.adminsPack) {
        QMenu* admins = menu.addMenu("Admins Pack");
        admins->addAction("Kick", this, &TChatForm::Kick);
        if (s.ban && Ui().BanUser) admins->addAction("Ban", this, &TChatForm::Ban);
        // Positions 0, 1 and 2 are the text, video and voice flags in m_targetFlags.
        admins->addAction("No text", this, [this] { RestrictTarget(0, true); });
        admins->addAction("No video", this, [this] { RestrictTarget(1, true); });
        admins->addAction("No voice", this, [this] { RestrictTarget(2, true); });
        admins->addAction("Allow text", this, [this] { RestrictTarget(0, false); });
        admins->addAction("Allow video", this, [this] { RestrictTarget(1, false); });
        admins->addAction("Allow voice", this, [this] { RestrictTarget(2, false); });
        admins->addAction("Clear Text Chat", this, &TChatForm::ClearTextChatForAll);
        if (s.roomBanner && Ui().EditRoomBanner)
            admins->addAction("Room Banner", this, [this] { Ui().EditRoomBanner(m_group, m_room); });
        admins->addAction("Close Room", this, &TChatForm::CloseRoomForAll);
    }
    if (s.addContact)
        menu.addAction("Add user to Contact List", this, [this] {
            m_dm.SendCmd("AddCList", {m_dm.OwnNick, m_target});
        });
    if (s.deleteContact)
        menu.addAction("Delete User from Contact List", this, [this] {
            m_dm.SendCmd("DelCList", {m_dm.OwnNick, m_target});
        });
    if (s.addBlock)
        menu.addAction("Add User to Block List", this, [this] {
            contacts::AskBlock(m_dm, m_target);
            // The viewport repaints so the rows are drawn again with the block state the list's
            // check reads.
            m_userView->viewport()->update();
        });
    if (s.removeBlock)
        menu.addAction("Remove User from Block List", this, [this] {
            contacts::AskUnblock(m_dm, m_target);
            m_userView->viewport()->update();
        });
    menu.exec(globalPos);
}

} // namespace korvex::rooms
