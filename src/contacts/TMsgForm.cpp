/*
 * Runs one private-message window per peer: it shows the chat history, composes and sends styled
 * messages, reports typing and connection state, flashes its icon for attention and saves style,
 * charset and placement files under the Data folder. Three pieces of shared state tie the windows
 * together: the forms() list of live windows, the awaitingAnswer() queue that matches server
 * answers to the window that sent, and the dm's MsgFormTable rows that map a window's FormName to
 * its peer name. The constructor sets provisional defaults. The first showEvent calls
 * InitMessageWindow to load the saved settings, and closeEvent drops the table rows and saves the
 * settings.
 */
#include "contacts/TMsgForm.h"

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
#include "net/TBBClient.h"
#include "platform/AppPaths.h"
#include "platform/Timer.h"
#include "session/Skin.h"
#include "session/TDM.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvex::contacts {

using platform::AppPaths;

namespace {
// Holds every constructed window; QPointer entries turn null when a window is deleted, so readers
// skip nulls and the destructor prunes them.
QList<QPointer<TMsgForm>>& forms() {
    static QList<QPointer<TMsgForm>> list;
    return list;
}
// Windows whose message waits for the server's answer, oldest first (a window once per message).
QList<QPointer<TMsgForm>>& awaitingAnswer() {
    static QList<QPointer<TMsgForm>> list;
    return list;
}
// Starts at 0 and pre-increments, so the first window is "msg1", the next "msg2"; numbers are not
// reused while the process runs.
int nextFormNumber() {
    static int n = 0;
    return ++n;
}
// Indexed by the size string minus one, so size "3" gives index 2 and 12 points.
constexpr int pointSizes[] = {8, 10, 12, 14};
} // namespace

// Timer periods in ms: the icon flashes every 300, the typing line is rechecked every 2000, and
// Return sends after 100.
TMsgForm::TMsgForm(session::TDM& dm, const QByteArray& peer, bool online, QWidget* parent)
    : QWidget(parent, Qt::Window), m_dm(dm), m_formName("msg" + QByteArray::number(nextFormNumber())),
      m_peer(peer), m_peerOnline(online), m_flashTimer(new platform::Timer(300, this)),
      m_typingTimer(new platform::Timer(2000, this)), m_enterTimer(new platform::Timer(100, this)) {
    // The window is deleted after it closes, and the destructor then takes it out of forms().
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QString::fromLatin1(m_formName));
    setWindowTitle(session::FromAnsi(peer));
    setMinimumSize(508, 100);
    m_styleFile.nameColor = "#000000";
    m_pictures = new PictureQueue(SmileyFolder(dm), AppPaths::PathIn(dm.AppDir, "Data/Cache/Pictures"),
                                  dm.WebHost, this);
    buildUi();
    // Single-shot, so one Return press started in eventFilter calls Send once, 100 ms later.
    m_enterTimer->SetSingleShot(true);
    connect(m_enterTimer, &platform::Timer::OnTimer, this, &TMsgForm::Send);
    connect(m_flashTimer, &platform::Timer::OnTimer, this, &TMsgForm::flashTick);
    // The timer stops itself and refreshTyping re-enables it while any typist remains, so it keeps
    // firing every 2 s until the list is empty.
    connect(m_typingTimer, &platform::Timer::OnTimer, this, [this] {
        m_typingTimer->SetEnabled(false);
        refreshTyping();
    });
    // Before the first show: size "2", 10 points, bold (InitMessageWindow overrides these).
    m_busy = true;
    SizeBox->setCurrentIndex(1);
    BoldButton->setChecked(true);
    m_style.bold = true;
    m_style.size = "2";
    m_busy = false;
    setWindowIcon(normalIcon());
    forms().append(this);
    if (dm.LoggedIn && !dm.SessionOnline())
        SetStatus(QString::fromLatin1(session::NotConnectedNotice), Qt::red);
    // Going online clears the status only when it still shows a not-connected notice, so other
    // messages such as a refusal stay visible.
    connect(&dm, &session::TDM::SessionOnlineChanged, this, [this](bool online) {
        if (!online && m_dm.LoggedIn)
            SetStatus(QString::fromLatin1(session::NotConnectedNotice), Qt::red);
        else if (online && isNotConnectedStatus())
            SetStatus({}, SkinColor(m_dm.Skin.LabelColor));
    });
}

// Both notices count, so the "not sent" text from Send is also cleared on reconnect.
bool TMsgForm::isNotConnectedStatus() const {
    const QString text = StatusText();
    return text == QLatin1String(session::NotConnectedNotice) ||
           text == QLatin1String(session::NotSentNotConnected);
}

TMsgForm::~TMsgForm() {
    // Removing nulls as well prunes entries left by windows that were already deleted.
    forms().removeAll(this);
    forms().removeAll(nullptr);
}

TMsgForm* TMsgForm::FindByFormName(const QByteArray& formName) {
    for (const auto& f : forms())
        if (f && f->m_formName == formName) return f;
    return nullptr;
}

QList<TMsgForm*> TMsgForm::AllForms() {
    QList<TMsgForm*> list;
    for (const auto& f : forms())
        if (f) list.append(f);
    return list;
}

// Finds the peer case-insensitively in MsgFormTable. If that row's form is still open, it is
// restored, raised and kept. Otherwise a new window is created and its own row is added with Flash
// "0", while an earlier row whose window is gone is left in place.
TMsgForm* TMsgForm::OpenMessageWindow(session::TDM& dm, const QByteArray& peer, bool online) {
    const int row = dm.MsgFormTable.Find("Name", peer, Qt::CaseInsensitive);
    if (row >= 0) {
        if (TMsgForm* f = FindByFormName(dm.MsgFormTable.ValueAt(row, "FormName"))) {
            f->showNormal();
            f->SetPeerOnline(online);
            f->raise();
            f->activateWindow();
            // The title comes from the window's stored peer, not from the argument, so a
            // differently cased name does not rename it.
            f->setWindowTitle(session::FromAnsi(f->m_peer));
            return f;
        }
    }
    auto* f = new TMsgForm(dm, peer, online);
    dm.MsgFormTable.Append({{"FormName", f->FormName()}, {"Name", peer}, {"Flash", "0"}});
    f->show();
    return f;
}

void TMsgForm::buildUi() {
    View = new ChatView(this);
    // The view pulls images through PictureQueue::Request, and pictures that arrive later come
    // back through Ready to DeliverImage.
    View->ImageRequest = [this](const QUrl& url) { return imageFor(url); };
    connect(m_pictures, &PictureQueue::Ready, View, &ChatView::DeliverImage);
    connect(View, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        // Only addresses accepted by IsOpenableAddress are passed to the desktop.
        if (IsOpenableAddress(url.toEncoded())) QDesktopServices::openUrl(url);
    });
    View->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(View, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction("&Clear My Text Chat", this, &TMsgForm::ClearMyTextChat);
        menu.addAction("Select &All", View, &QTextBrowser::selectAll);
        menu.addAction("C&opy", this, [this] {
            if (View->textCursor().hasSelection()) {
                QApplication::clipboard()->setText(
                    View->textCursor().selectedText().replace(QChar(0x2029), '\n'));
                View->ScrollToBottom();
            }
            Memo->setFocus();
        });
        menu.addMenu(EncodingMenu(&menu, View->Charset(), [this](int n) { SetViewCharset(n); }));
        menu.exec(View->mapToGlobal(pos));
    });

    Memo = new SendBox(this);
    Memo->setObjectName("Memo");
    // Both boxes route their key presses through eventFilter.
    Memo->installEventFilter(this);
    View->installEventFilter(this);
    Memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction("C&opy", Memo, &SendBox::copy);
        menu.addAction("Paste", Memo, &SendBox::paste);
        menu.addAction("Cut", Memo, &SendBox::cut);
        menu.addMenu(EncodingMenu(&menu, m_sendCharset, [this](int n) { SetSendCharset(n); }));
        menu.exec(Memo->mapToGlobal(pos));
    });

    auto tool = [this](const QString& text, const QString& hint) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(hint);
        return b;
    };
    BoldButton = tool("B", "Bold Font");
    BoldButton->setCheckable(true);
    ItalicButton = tool("I", "Italic Font");
    ItalicButton->setCheckable(true);
    SizeBox = new QComboBox(this);
    SizeBox->setToolTip("Font Size");
    SizeBox->addItems({"1", "2", "3", "4"});
    SizeBox->setMinimumWidth(40);
    ColorButton = tool("Colour", "Font Colour");
    FontBox = new FaceBox(this);
    SmileButton = tool(":-)", "Smiles");
    BlockButton = tool("Block", "Block this user from sending me private messages");
    AddButton = tool("Add", "Add user to contact list");
    FileButton = tool("File", "Send a file to this user");
    SendButton = new QPushButton("Send", this);
    SendButton->setToolTip("Send Text");
    CloseButton = new QPushButton("Close", this);
    StatusLabel = new QLabel(this);

    connect(BoldButton, &QToolButton::toggled, this, [this](bool on) {
        m_style.bold = on;
        applyMemoFont();
        saveStyle();
    });
    connect(ItalicButton, &QToolButton::toggled, this, [this](bool on) {
        m_style.italic = on;
        applyMemoFont();
        saveStyle();
    });
    // Index i becomes size string i+1; -1 comes when the combo has no current item and is ignored.
    connect(SizeBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i < 0) return;
        m_style.size = QByteArray::number(i + 1);
        applyMemoFont();
        saveStyle();
    });
    connect(ColorButton, &QToolButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(SkinColor(m_style.colour), this);
        if (!c.isValid()) return;
        // Packs red into the low byte and blue into the third, so pure red (255,0,0) becomes
        // 0x0000FF and pure blue becomes 0xFF0000.
        m_style.colour =
            std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
        applyMemoFont();
        saveStyle();
    });
    connect(FontBox, &FaceBox::FaceChosen, this, [this](const QByteArray& face) {
        m_style.face = face;
        applyMemoFont();
        saveStyle();
    });
    connect(SendButton, &QPushButton::clicked, this, &TMsgForm::Send);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    // Toggles the picker, placing it against the right edge with its bottom level with the bottom
    // of Memo.
    connect(SmileButton, &QToolButton::clicked, this, [this] {
        if (SmileyPicker->isVisible()) {
            SmileyPicker->hide();
            return;
        }
        SmileyPicker->adjustSize();
        SmileyPicker->move(width() - SmileyPicker->width(),
                           Memo->geometry().bottom() - SmileyPicker->height());
        SmileyPicker->raise();
        SmileyPicker->show();
    });
    connect(BlockButton, &QToolButton::clicked, this, [this] { AskBlock(m_dm, m_peer); });
    connect(AddButton, &QToolButton::clicked, this, [this] { AddToContacts(m_dm, m_peer); });
    connect(FileButton, &QToolButton::clicked, this, [this] {
        if (!Ui().SendFile) return; // the file transfer window is not part of this build yet
        const QString file = QFileDialog::getOpenFileName(this);
        if (!file.isEmpty()) Ui().SendFile(file, m_peer);
    });

    // View gets stretch 3 against the send row's 1, so the history takes most of the added height.
    auto* styleRow = new QHBoxLayout;
    for (QWidget* w :
         {static_cast<QWidget*>(BoldButton), static_cast<QWidget*>(ItalicButton),
          static_cast<QWidget*>(SizeBox), static_cast<QWidget*>(ColorButton), static_cast<QWidget*>(FontBox),
          static_cast<QWidget*>(SmileButton), static_cast<QWidget*>(BlockButton),
          static_cast<QWidget*>(AddButton), static_cast<QWidget*>(FileButton)})
        styleRow->addWidget(w);
    styleRow->addStretch();
    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(Memo, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(SendButton);
    buttons->addWidget(CloseButton);
    sendRow->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(View, 3);
    layout->addLayout(styleRow);
    layout->addLayout(sendRow, 1);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(StatusLabel, 1);
    statusRow->addWidget(Memo->Counter);
    layout->addLayout(statusRow);
    buildSmileyPicker();
}

// Builds an eight-column grid with the caption across row 0. A button is added only where
// SmileN.gif exists, and buttons are packed without gaps, so the tenth one placed (placed = 9)
// lands in row 2, column 1.
void TMsgForm::buildSmileyPicker() {
    SmileyPicker = new QWidget(this);
    SmileyPicker->setObjectName("SmileyPicker");
    SmileyPicker->setAutoFillBackground(true);
    auto* grid = new QGridLayout(SmileyPicker);
    grid->setSpacing(8);
    auto* caption = new QLabel("Smilies", SmileyPicker);
    grid->addWidget(caption, 0, 0, 1, 8);
    const QDir dir(SmileyFolder(m_dm));
    const SmileyTable& table = Smileys(m_dm);
    int placed = 0;
    for (int n = 1; n <= SmileyTable::PictureCount; ++n) {
        const QString gif = dir.filePath(QStringLiteral("Smile%1.gif").arg(n));
        if (!QFile::exists(gif)) continue;
        auto* b = new QToolButton(SmileyPicker);
        b->setObjectName(QStringLiteral("Smile%1").arg(n));
        b->setIcon(QIcon(gif));
        b->setIconSize(QSize(19, 19));
        b->setAutoRaise(true);
        b->setToolTip(session::FromAnsi(table.Hint(n)));
        connect(b, &QToolButton::clicked, this, [this, n, &table] {
            // Falls back to "|n|" when no code maps to picture n; otherwise the first matching
            // code from the table is inserted.
            QByteArray code = "|" + QByteArray::number(n) + "|";
            for (const SmileyCode& c : table.SmileyCodes())
                if (c.picture == n) {
                    code = c.code;
                    break;
                }
            Memo->AppendText(session::FromAnsi(code));
            SmileyPicker->hide();
        });
        grid->addWidget(b, 1 + placed / 8, placed % 8);
        ++placed;
    }
    SmileyPicker->hide();
}

void TMsgForm::SetPeer(const QByteArray& peer) {
    m_peer = peer;
    setWindowTitle(session::FromAnsi(peer));
}

void TMsgForm::SetPeerOnline(bool online) {
    m_peerOnline = online;
    // While flashing, the icon belongs to flashTick; the new online colour shows on its next off
    // phase or at StopFlash.
    if (!Flashing()) setWindowIcon(normalIcon());
}

QIcon TMsgForm::normalIcon() const {
    return DotIcon(m_peerOnline ? QColor(0, 160, 0) : QColor(160, 160, 160));
}

bool TMsgForm::IsAttentionActive() const {
    return !m_minimized && isActiveWindow();
}

void TMsgForm::AddMessageLine(const QByteArray& sender, const QByteArray& html) {
    // What others send is filtered before smileys are expanded, so the only pictures and links a line can
    // hold are the filter's and our own smiley tags.
    const QByteArray safe = FilterMessageHtml(html, MessagePolicy(m_dm));
    const QByteArray expanded = Smileys(m_dm).ExpandSmileys(safe);
    // Names are drawn in navy for our own nick and maroon for others, and the sender is escaped
    // before going into the HTML.
    const QByteArray nameColor = sender != m_dm.OwnNick ? "800000" : "000080";
    const QByteArray line = "<font size=\"3\" color=\"#" + nameColor + "\"><b>" + HtmlEscapeBytes(sender) +
                            "</b></font>: " + expanded + "<br> ";
    m_history.append(line);
    // History is capped at MaxHistory by dropping the oldest line; it is what Reload redraws after
    // charset changes or a clear.
    if (m_history.size() > MaxHistory) m_history.removeFirst();
    View->AppendLine(line);
}

void TMsgForm::StartFlash() {
    m_flashTimer->SetEnabled(true);
}

// Resets the phase so the icon ends on its normal colour. It then clears the Flash flag in this
// window's row, only if the flag is "1", selecting the row with SetRecNo because SetValue acts on
// the selected record.
void TMsgForm::StopFlash() {
    m_flashTimer->SetEnabled(false);
    m_flashPhase = false;
    setWindowIcon(normalIcon());
    const int row = m_dm.MsgFormTable.Find("FormName", m_formName, Qt::CaseInsensitive);
    if (row >= 0 && m_dm.MsgFormTable.ValueAt(row, "Flash") == "1") {
        m_dm.MsgFormTable.SetRecNo(row);
        m_dm.MsgFormTable.SetValue("Flash", "0");
    }
}

bool TMsgForm::Flashing() const {
    return m_flashTimer->Enabled();
}

// Alternates an orange dot with the normal online/offline dot on each 300 ms tick.
void TMsgForm::flashTick() {
    m_flashPhase = !m_flashPhase;
    setWindowIcon(m_flashPhase ? DotIcon(QColor(255, 140, 0)) : normalIcon());
}

// The colour is kept so refreshTyping can rewrite the text without changing it.
void TMsgForm::SetStatus(const QString& text, const QColor& colour) {
    m_statusColor = colour;
    StatusLabel->setText(text);
    StatusLabel->setStyleSheet("color: " + colour.name() + ";");
}

QString TMsgForm::StatusText() const {
    return StatusLabel->text();
}

QColor TMsgForm::StatusColor() const {
    return m_statusColor;
}

// Records the nick's start or stop at the current clock time and redraws the status line at once.
void TMsgForm::SetTyping(const QByteArray& nick, bool stopped) {
    const QDateTime now = net::Clock::Now();
    m_typists.SetTyping(nick, stopped, now);
    refreshTyping();
    if (stopped) m_typingSender.Rearm(now);
}

// Overwrites the status text with the typists' line while keeping the current colour, so it
// replaces any earlier status such as a not-connected notice.
void TMsgForm::refreshTyping() {
    const QByteArray text = m_typists.Refresh(net::Clock::Now());
    if (!m_typists.IsEmpty()) m_typingTimer->SetEnabled(true);
    SetStatus(session::FromAnsi(text), m_statusColor);
}

// KeyPressed decides whether a new notice is due; the Typing command goes out only while the main
// client is active.
void TMsgForm::typingKey() {
    if (!m_typingSender.KeyPressed(net::Clock::Now())) return;
    if (m_dm.MainClient && m_dm.MainClient->Active()) m_dm.SendCmd("Typing", {m_dm.OwnNick, "", m_peer});
}

// If not connected and the box holds non-blank text, the text is kept and the reason is shown.
// Otherwise ComposeMessage builds the fragment with the style and send code page. An empty
// fragment sends nothing. A fragment that goes out carries the form name, so the server's answer
// can name this window, and the window joins the answer queue.
void TMsgForm::Send() {
    m_typingSender.Rearm(net::Clock::Now());
    const bool connected = m_dm.CanSend();
    if (!connected && !Memo->toPlainText().trimmed().isEmpty()) {
        // The text stays in the box; the status line says why it did not go.
        SetStatus(QString::fromLatin1(session::NotSentNotConnected), Qt::red);
        if (Memo->isVisible()) Memo->setFocus();
        return;
    }
    const QByteArray fragment =
        ComposeMessage(Memo->toPlainText(), m_style, connected, SendCodePage(m_sendCharset).constData());
    if (fragment.isEmpty()) {
        // Nothing goes out; the box keeps what was typed.
        if (Memo->isVisible()) Memo->setFocus();
        return;
    }
    m_dm.SendCmd("PrivMsg", {m_peer, m_dm.OwnNick, net::StripMarks(fragment), net::StripMarks(m_formName)});
    SetStatus(session::LangText(27), SkinColor(m_dm.Skin.LabelColor));
    // The server answers every message; a list that still grows means answers were lost, and holds on to
    // only the newest.
    if (awaitingAnswer().size() >= 100) awaitingAnswer().removeFirst();
    awaitingAnswer().append(this);
    // Our own fragment passes through the same filtering and smiley expansion as incoming lines.
    AddMessageLine(m_dm.OwnNick, fragment);
    Memo->clear();
    Memo->setFocus();
}

// Removes only the first queue entry for that form name, so a window with two pending messages
// stays queued once. Nulls are pruned first so every entry dereferenced is live.
void TMsgForm::MessageAnswered(const QByteArray& formName) {
    auto& list = awaitingAnswer();
    list.removeAll(nullptr);
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i]->m_formName == formName) {
            list.removeAt(i);
            return;
        }
}

// A refusal carries no form name, so it goes to the oldest waiting window, on the assumption that
// answers arrive in sending order; an empty queue ignores it.
void TMsgForm::MessageRefused(const QString& text) {
    auto& list = awaitingAnswer();
    list.removeAll(nullptr);
    if (list.isEmpty()) return;
    TMsgForm* f = list.takeFirst();
    f->SetStatus(text, QColor(0xC0, 0, 0));
}

// Reloads the view with a single empty entry, which blanks the view, and re-applies the edit
// background.
void TMsgForm::ClearMyTextChat() {
    m_history.clear();
    View->setStyleSheet(session::EditBackgroundCss(m_dm));
    m_history.append(QByteArray());
    View->Reload(m_history);
}

// The choice is saved to ChatCharset.dat, and the view is rebuilt from history so past lines are
// redrawn in the new charset.
void TMsgForm::SetViewCharset(int charset) {
    View->SetCharset(charset);
    WriteCharsetFile(AppPaths::PathIn(m_dm.AppDir, "Data/ChatCharset.dat"), charset);
    View->Reload(m_history);
}

void TMsgForm::SetSendCharset(int charset) {
    m_sendCharset = charset;
    WriteCharsetFile(AppPaths::PathIn(m_dm.AppDir, "Data/SendCharset.dat"), charset);
    View->Reload(m_history);
}

// An empty face keeps the current family. The size is clamped, so "7" gives index 3 (14 pt) and
// "0" or a non-number gives toInt 0, clamped to index 0 (8 pt).
void TMsgForm::applyMemoFont() {
    QFont f = Memo->font();
    if (!m_style.face.isEmpty()) f.setFamily(session::FromAnsi(m_style.face));
    const int index = std::clamp(m_style.size.toInt() - 1, 0, 3);
    f.setPointSize(pointSizes[index]);
    f.setBold(m_style.bold);
    f.setItalic(m_style.italic);
    Memo->setFont(f);
    QPalette pal = Memo->palette();
    pal.setColor(QPalette::Text, SkinColor(m_style.colour));
    Memo->setPalette(pal);
}

// Does nothing while m_busy, so values set by code are not persisted, and writes only when the
// Data folder exists. The size is stored zero-based.
void TMsgForm::saveStyle() {
    if (m_busy) return;
    m_styleFile.bold = m_style.bold;
    m_styleFile.italic = m_style.italic;
    m_styleFile.sizeIndex = std::clamp(m_style.size.toInt() - 1, 0, 3);
    m_styleFile.colour = m_style.colour;
    m_styleFile.face = m_style.face;
    const QString dir = AppPaths::PathIn(m_dm.AppDir, "Data");
    if (QDir(dir).exists()) m_styleFile.Save(AppPaths::PathIn(m_dm.AppDir, "Data/chatcolor.dat"));
}

// Runs once, from the first showEvent. It starts from size "3", bold, no italic or underline, then
// lets chatcolor.dat override those values. "Tahoma" is filled in only when that file was loaded
// with a blank face.
void TMsgForm::InitMessageWindow() {
    m_busy = true;
    session::ApplySkin(this, m_dm);
    View->setStyleSheet(session::EditBackgroundCss(m_dm));
    if (!m_dm.FontName.isEmpty()) View->document()->setDefaultFont(QFont(session::FromAnsi(m_dm.FontName)));
    SizeBox->setCurrentIndex(2);
    m_style.size = "3";
    m_style.bold = true;
    m_style.italic = false;
    m_style.underline = false;
    View->SetCharset(ReadCharsetFile(AppPaths::PathIn(m_dm.AppDir, "Data/ChatCharset.dat")));
    m_sendCharset = ReadCharsetFile(AppPaths::PathIn(m_dm.AppDir, "Data/SendCharset.dat"));
    const QString stylePath = AppPaths::PathIn(m_dm.AppDir, "Data/chatcolor.dat");
    if (QFile::exists(stylePath)) {
        m_styleFile = ChatStyleFile::Load(stylePath);
        m_styleFile.ApplyTo(m_style);
        if (m_style.face.trimmed().isEmpty()) m_style.face = "Tahoma";
    }
    // These setters fire the control signals, whose handlers write the same values back into
    // m_style; m_busy stops them from saving.
    BoldButton->setChecked(m_style.bold);
    ItalicButton->setChecked(m_style.italic);
    SizeBox->setCurrentIndex(std::clamp(m_style.size.toInt() - 1, 0, 3));
    // The list shows the face that goes out, marked when this computer draws another one in its place.
    FontBox->SetFace(m_style.face);
    applyMemoFont();

    // pmform.dat holds top, left, width and height, one per line, in the order savePlacement
    // writes; a missing or short file leaves the placement alone.
    const QList<QByteArray> lines =
        formats::ReadLines(AppPaths::PathIn(m_dm.AppDir, "Data/pmform.dat")).value_or(QList<QByteArray>());
    if (lines.size() >= 4) {
        // 1024x768 is assumed when the window has no screen yet.
        const QSize screen = this->screen() ? this->screen()->size() : QSize(1024, 768);
        bool ok = false;
        int top = lines[0].trimmed().toInt(&ok);
        if (!ok) top = y();
        int left = lines[1].trimmed().toInt(&ok);
        if (!ok) left = x();
        top = std::max(top, 0);
        left = std::max(left, 0);
        // Negative positions become 0, and positions beyond the screen are pulled 100 px inside,
        // so top 2000 on a 1080-high screen becomes 980.
        if (top > screen.height()) top = screen.height() - 100;
        if (left > screen.width()) left = screen.width() - 100;
        const int w = lines[2].trimmed().toInt(&ok);
        const int h = lines[3].trimmed().toInt(&ok);
        move(left, top);
        // An unparsable width or height reads as 0, so the size is left alone; otherwise it is
        // kept between the 508x100 minimum and the screen size.
        if (w > 0 && h > 0) resize(std::clamp(w, 508, screen.width()), std::clamp(h, 100, screen.height()));
    }
    m_busy = false;
}

// Writes y, x, width and height on CRLF lines for InitMessageWindow; nothing is written without a
// Data folder or when the file cannot be opened.
void TMsgForm::savePlacement() {
    const QString dir = AppPaths::PathIn(m_dm.AppDir, "Data");
    if (!QDir(dir).exists()) return;
    QFile f(AppPaths::PathIn(m_dm.AppDir, "Data/pmform.dat"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(QByteArray::number(y()) + "\r\n" + QByteArray::number(x()) + "\r\n" +
            QByteArray::number(width()) + "\r\n" + QByteArray::number(height()) + "\r\n");
}

QVariant TMsgForm::imageFor(const QUrl& url) {
    return m_pictures->Request(url);
}

// Escape closes and Alt+S sends from either box. Ctrl+C or Ctrl+Insert copies the View selection
// even while Memo has focus; without a selection the key falls through to the focused box.
// Modifiers must match exactly, so Shift+Return still sends.
bool TMsgForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers();
    if (key->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if (key->key() == Qt::Key_S && mods == Qt::AltModifier) {
        Send();
        return true;
    }
    if ((key->key() == Qt::Key_C || key->key() == Qt::Key_Insert) && mods == Qt::ControlModifier &&
        View->textCursor().hasSelection()) {
        QApplication::clipboard()->setText(View->textCursor().selectedText().replace(QChar(0x2029), '\n'));
        return true;
    }
    if (watched == Memo) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Ctrl+Return inserts a line break, while plain Return moves to the end and starts the
            // 100 ms send timer.
            if (mods == Qt::ControlModifier) {
                Memo->InsertText("\n");
                return true;
            }
            Memo->moveCursor(QTextCursor::End);
            m_enterTimer->SetEnabled(true);
            return true;
        }
        // Every other key in Memo may send a typing notice, then passes through to Memo.
        typingKey();
        return false;
    }
    // Printable keys typed into the history without Ctrl or Alt are moved into Memo, and focus
    // follows them there.
    if (watched == View && !key->text().isEmpty() && key->text()[0].isPrint() &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        Memo->AppendText(key->text());
        Memo->setFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Covers Escape and Alt+S when focus is on a widget without the event filter, such as a button.
void TMsgForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_S && event->modifiers() == Qt::AltModifier) {
        Send();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMsgForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Settings load only after the first show, so the provisional constructor defaults apply until
    // then.
    if (m_firstShow) {
        m_firstShow = false;
        InitMessageWindow();
    }
    // Every show pulls a window that sits off the top or left edge back to 0.
    if (x() < 0 || y() < 0) move(std::max(x(), 0), std::max(y(), 0));
}

// Restoring from minimized or activating the window stops the flash and returns focus to Memo.
void TMsgForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        if (windowState() & Qt::WindowMinimized) {
            m_minimized = true;
        } else if (m_minimized) {
            m_minimized = false;
            StopFlash();
            Memo->setFocus();
            Memo->moveCursor(QTextCursor::End);
        }
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        StopFlash();
        if (Memo->isVisible()) Memo->setFocus();
    }
}

void TMsgForm::closeEvent(QCloseEvent* event) {
    session::MemoryTable& t = m_dm.MsgFormTable;
    // The window's own row is found by its exact form name.
    const int own = t.Find("FormName", m_formName, Qt::CaseSensitive);
    if (own >= 0) t.DeleteRow(own);
    // A row of the same peer that belongs to another open window (a second window for a different spelling of
    // the name) stays: deleting it would cut that window off from its messages.
    const int other = t.Find("Name", m_peer, Qt::CaseInsensitive);
    if (other >= 0 && !FindByFormName(t.ValueAt(other, "FormName"))) t.DeleteRow(other);
    // All timers stop first so none fires into a closing window. The style and placement are then
    // saved, and m_busy is false by this point.
    m_flashTimer->SetEnabled(false);
    m_typingTimer->SetEnabled(false);
    m_enterTimer->SetEnabled(false);
    saveStyle();
    savePlacement();
    QWidget::closeEvent(event);
}

} // namespace korvex::contacts
