/*
 * A private-conversation window with one peer: lines above a send box, a style toolbar and a
 * status line. Each window gets a form name, "msg" plus a counter, which the registry maps to the
 * peer and which goes to the server with each message; openMessageWindow looks a peer up there
 * before building a new window. send() posts the composed HTML, queues the window as awaiting the
 * server's answer and shows the line; messageAnswered and messageRefused consume that queue.
 * Style, charsets and placement are read from files under Data on first show and written back on
 * change and close.
 */
#include "contacts/MessageWindow.h"

#include "chat/ChatView.h"
#include "chat/EarlierLines.h"
#include "chat/EncodingMenu.h"
#include "chat/FaceBox.h"
#include "chat/PictureQueue.h"
#include "chat/SafeHtml.h"
#include "chat/SendBox.h"
#include "chat/Smileys.h"
#include "contacts/Contacts.h"
#include "contacts/HistoryWindow.h"
#include "contacts/MessageLine.h"
#include "contacts/MessageWindowRegistry.h"
#include "contacts/UiHelpers.h"
#include "formats/LineFile.h"
#include "history/History.h"
#include "net/Clock.h"
#include "net/Command.h"
#include "net/FramedConnection.h"
#include "platform/AppPaths.h"
#include "platform/Colour.h"
#include "platform/Timer.h"
#include "platform/WindowPlacement.h"
#include "session/ClientContext.h"
#include "shell/Keyboard.h"
#include "shell/Skin.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvex::contacts {

using platform::AppPaths;

namespace {
// Every constructed window, held by QPointer; lookups skip entries already nulled by deletion.
QList<QPointer<MessageWindow>>& openWindows() {
    static QList<QPointer<MessageWindow>> list;
    return list;
}
// Windows whose message waits for the server's answer, oldest first (a window once per message).
QList<QPointer<MessageWindow>>& awaitingAnswer() {
    // messageAnswered and messageRefused drop null entries before using the list.
    static QList<QPointer<MessageWindow>> list;
    return list;
}
// Starts at 1 and only grows, so form names within one run never repeat: msg1, msg2 and so on.
int nextFormNumber() {
    static int n = 0;
    return ++n;
}
// Point sizes for size texts "1" to "4"; callers clamp the index to 0..3, so "3" gives 12 points
// and "9" gives 14.
constexpr int pointSizes[] = {8, 10, 12, 14};
} // namespace

// The three timers run at 300, 2000 and 100 ms: icon flashing, typing-status refresh and the
// delayed send after Enter.
MessageWindow::MessageWindow(session::ClientContext& ctx, const QByteArray& peer, bool online, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_formName("msg" + QByteArray::number(nextFormNumber())),
      m_peer(peer), m_peerOnline(online), m_flashTimer(new platform::Timer(300, this)),
      m_typingTimer(new platform::Timer(2000, this)), m_enterTimer(new platform::Timer(100, this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    shell::closeOnCtrlW(this, [this] { close(); });
    setObjectName(QString::fromLatin1(m_formName));
    setWindowTitle(session::fromAnsi(peer));
    setMinimumSize(508, 100);
    m_styleFile.nameColor = "#000000";
    m_pictures = new chat::PictureQueue(SmileyFolder(ctx), AppPaths::pathIn(ctx.settings.appDir, "Data/Cache/Pictures"),
                                        ctx.settings.webHost, this);
    // Must come before EarlierLines, which is handed the view that buildUi creates.
    buildUi();
    // The last conversation with the peer, above the lines of this window.
    m_earlier = new chat::EarlierLines(view, history::History::of(ctx), history::Kind::Private, peer,
                                       [](const history::Line& l) { return messageLineHtml(l); },
                                       history::History::of(ctx).nextId());
    HistoryWindow::addShortcut(this, [this] { HistoryWindow::open(m_ctx, m_peer); });
    // Single shot, so one Enter press leads to one send 100 ms later.
    m_enterTimer->setSingleShot(true);
    connect(m_enterTimer, &platform::Timer::fired, this, &MessageWindow::send);
    connect(m_flashTimer, &platform::Timer::fired, this, &MessageWindow::flashTick);
    // The timer stops on each tick; refreshTyping turns it back on while anyone is still listed as
    // typing.
    connect(m_typingTimer, &platform::Timer::fired, this, [this] {
        m_typingTimer->setEnabled(false);
        refreshTyping();
    });
    // Before the first show: size "2", 10 points, bold (initMessageWindow overrides these).
    m_busy = true;
    // m_busy keeps saveStyle from writing the style file while these settings fire the toggled and
    // index-changed handlers, which still update m_style.
    sizeBox->setCurrentIndex(1);
    boldButton->setChecked(true);
    m_style.bold = true;
    m_style.size = "2";
    m_busy = false;
    setWindowIcon(normalIcon());
    // The destructor removes this entry again.
    openWindows().append(this);
    // Only when logged in: a window opened while the session is down starts with the red
    // not-connected notice.
    if (ctx.state.loggedIn && !ctx.state.sessionOnline())
        setStatus(QString::fromLatin1(session::kNotConnectedNotice), Qt::red);
    // Going offline shows the notice; coming back clears the status only when it still holds one
    // of the two not-connected texts, so other status text survives a reconnect.
    connect(&ctx.state, &session::SessionState::sessionOnlineChanged, this, [this](bool online) {
        if (!online && m_ctx.state.loggedIn)
            setStatus(QString::fromLatin1(session::kNotConnectedNotice), Qt::red);
        else if (online && isNotConnectedStatus())
            setStatus({}, platform::toQColor(m_ctx.settings.skin.labelColor));
    });
}

// Matches both texts the window sets for a missing connection: the standing notice and the
// not-sent notice from send().
bool MessageWindow::isNotConnectedStatus() const {
    const QString text = statusText();
    return text == QLatin1String(session::kNotConnectedNotice) ||
           text == QLatin1String(session::kNotSentNotConnected);
}

// Removes this entry and, in the same pass, any others already nulled by deleted windows.
MessageWindow::~MessageWindow() {
    openWindows().removeAll(this);
    openWindows().removeAll(nullptr);
}

// Exact, case-sensitive comparison of form names; returns null when no open window has the name.
MessageWindow* MessageWindow::findByFormName(const QByteArray& formName) {
    for (const auto& f : openWindows())
        if (f && f->m_formName == formName) return f;
    return nullptr;
}

QList<MessageWindow*> MessageWindow::allWindows() {
    QList<MessageWindow*> list;
    for (const auto& f : openWindows())
        if (f) list.append(f);
    return list;
}

// The registry lookup ignores case in the peer name. When it names a window that is still open,
// that window is restored, brought forward and given the new online flag; when the name is empty
// or its window is gone, a new window is registered and shown.
MessageWindow* MessageWindow::openMessageWindow(session::ClientContext& ctx, const QByteArray& peer,
                                                bool online) {
    MessageWindowRegistry& registry = MessageWindowRegistry::of(ctx);
    if (const QByteArray open = registry.windowOf(peer, Qt::CaseInsensitive); !open.isEmpty()) {
        if (MessageWindow* f = findByFormName(open)) {
            f->showNormal();
            f->setPeerOnline(online);
            f->raise();
            f->activateWindow();
            // Retitled from its stored peer, not from the case variant just passed.
            f->setWindowTitle(session::fromAnsi(f->m_peer));
            return f;
        }
    }
    auto* f = new MessageWindow(ctx, peer, online);
    registry.add(f->windowName(), peer, false);
    f->show();
    return f;
}

// Creates and wires every child widget; each style control ends in applyMemoFont and saveStyle, so
// the send box previews the style that composeMessage uses.
void MessageWindow::buildUi() {
    view = new chat::ChatView(this);
    // Pictures in lines come from the picture queue; one that arrives later is delivered to the
    // view through ready.
    view->imageRequest = [this](const QUrl& url) { return imageFor(url); };
    connect(m_pictures, &chat::PictureQueue::ready, view, &chat::ChatView::deliverImage);
    connect(view, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        // Only addresses accepted by chat::isOpenableAddress are handed to the desktop.
        if (chat::isOpenableAddress(url.toEncoded())) QDesktopServices::openUrl(url);
    });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction("&Clear My Text Chat", this, &MessageWindow::clearMyTextChat);
        menu.addAction("Select &All", view, &QTextBrowser::selectAll);
        menu.addAction("C&opy", this, [this] {
            if (view->textCursor().hasSelection()) {
                QApplication::clipboard()->setText(
                    view->textCursor().selectedText().replace(QChar(0x2029), '\n'));
                view->scrollToBottom();
            }
            memo->setFocus();
        });
        // Changing the view's charset goes through setViewCharset, which also saves it and redraws
        // the lines.
        menu.addMenu(chat::encodingMenu(&menu, view->charset(), [this](int n) { setViewCharset(n); }));
        menu.addAction("&History...", this, [this] { HistoryWindow::open(m_ctx, m_peer); });
        menu.exec(view->mapToGlobal(pos));
    });

    memo = new chat::SendBox(this);
    memo->setObjectName("Memo");
    memo->installEventFilter(this);
    view->installEventFilter(this);
    // Drags reach the text boxes' viewports first; a dropped file is offered rather than pasted as its path.
    memo->viewport()->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // Drops on the frame itself arrive through dragEnterEvent and dropEvent.
    setAcceptDrops(true);
    memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memo, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction("C&opy", memo, &chat::SendBox::copy);
        menu.addAction("&Paste", memo, &chat::SendBox::paste);
        menu.addAction("Cu&t", memo, &chat::SendBox::cut);
        // The send charset is kept apart from the view's and saved to its own file.
        menu.addMenu(chat::encodingMenu(&menu, m_sendCharset, [this](int n) { setSendCharset(n); }));
        menu.exec(memo->mapToGlobal(pos));
    });

    auto tool = [this](const QString& text, const QString& hint) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(hint);
        return b;
    };
    boldButton = tool("B", "Bold Font");
    boldButton->setCheckable(true);
    italicButton = tool("I", "Italic Font");
    italicButton->setCheckable(true);
    sizeBox = new QComboBox(this);
    sizeBox->setToolTip("Font Size");
    // Items "1" to "4" sit at indexes 0 to 3; the handler stores index plus one as the size text.
    sizeBox->addItems({"1", "2", "3", "4"});
    sizeBox->setMinimumWidth(40);
    colorButton = tool("Color", "Font Color");
    fontBox = new chat::FaceBox(this);
    smileButton = tool(":-)", "Smiles");
    blockButton = tool("Block", "Block this user from sending me private messages");
    addButton = tool("Add", "Add user to contact list");
    fileButton = tool("File", "Send a file to this user");
    sendButton = new QPushButton("Send", this);
    sendButton->setToolTip("Send Text");
    closeButton = new QPushButton("Close", this);
    statusLabel = new QLabel(this);

    connect(boldButton, &QToolButton::toggled, this, [this](bool on) {
        m_style.bold = on;
        applyMemoFont();
        saveStyle();
    });
    connect(italicButton, &QToolButton::toggled, this, [this](bool on) {
        m_style.italic = on;
        applyMemoFont();
        saveStyle();
    });
    connect(sizeBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        // An emptied box reports index -1, which changes nothing.
        if (i < 0) return;
        m_style.size = QByteArray::number(i + 1);
        applyMemoFont();
        saveStyle();
    });
    connect(colorButton, &QToolButton::clicked, this, [this] {
        // Cancelling the dialog gives an invalid colour, which leaves the style as it was.
        const QColor c = QColorDialog::getColor(platform::toQColor(m_style.colour), this);
        if (!c.isValid()) return;
        m_style.colour = platform::colourValue(c);
        applyMemoFont();
        saveStyle();
    });
    connect(fontBox, &chat::FaceBox::faceChosen, this, [this](const QByteArray& face) {
        m_style.face = face;
        applyMemoFont();
        saveStyle();
    });
    connect(sendButton, &QPushButton::clicked, this, &MessageWindow::send);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    // Toggles the picker, placing it against the right edge with its bottom on the send box's
    // bottom.
    connect(smileButton, &QToolButton::clicked, this, [this] {
        if (smileyPicker->isVisible()) {
            smileyPicker->hide();
            return;
        }
        smileyPicker->adjustSize();
        smileyPicker->move(width() - smileyPicker->width(),
                           memo->geometry().bottom() - smileyPicker->height());
        smileyPicker->raise();
        smileyPicker->show();
    });
    connect(blockButton, &QToolButton::clicked, this, [this] { askBlock(m_ctx, m_peer); });
    connect(addButton, &QToolButton::clicked, this, [this] { addToContacts(m_ctx, m_peer); });
    connect(fileButton, &QToolButton::clicked, this, [this] {
        if (!ui().sendFile) return; // no transfer layer in this program
        const QString file = QFileDialog::getOpenFileName(this);
        if (!file.isEmpty()) ui().sendFile(file, m_peer);
    });

    auto* styleRow = new QHBoxLayout;
    // The order here is the toolbar order, left to right.
    for (QWidget* w :
         {static_cast<QWidget*>(boldButton), static_cast<QWidget*>(italicButton),
          static_cast<QWidget*>(sizeBox), static_cast<QWidget*>(colorButton), static_cast<QWidget*>(fontBox),
          static_cast<QWidget*>(smileButton), static_cast<QWidget*>(blockButton),
          static_cast<QWidget*>(addButton), static_cast<QWidget*>(fileButton)})
        styleRow->addWidget(w);
    styleRow->addStretch();
    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(memo, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(sendButton);
    buttons->addWidget(closeButton);
    sendRow->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    // The view takes stretch 3 against 1 for the send row.
    layout->addWidget(view, 3);
    layout->addLayout(styleRow);
    layout->addLayout(sendRow, 1);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(statusLabel, 1);
    statusRow->addWidget(memo->counter);
    layout->addLayout(statusRow);
    buildSmileyPicker();
}

// Adds one button per existing file Smile1.gif up to the table's picture count, eight to a row
// below the caption. Missing files leave no gap because placed counts only files found: the 10th
// found, placed 9, goes to row 2, column 1.
void MessageWindow::buildSmileyPicker() {
    smileyPicker = new QWidget(this);
    smileyPicker->setObjectName("SmileyPicker");
    smileyPicker->setAutoFillBackground(true);
    auto* grid = new QGridLayout(smileyPicker);
    grid->setSpacing(8);
    auto* caption = new QLabel("Smilies", smileyPicker);
    grid->addWidget(caption, 0, 0, 1, 8);
    const QDir dir(SmileyFolder(m_ctx));
    const chat::SmileyTable& table = smileys(m_ctx);
    int placed = 0;
    for (int n = 1; n <= chat::SmileyTable::kPictureCount; ++n) {
        const QString gif = dir.filePath(QStringLiteral("Smile%1.gif").arg(n));
        if (!QFile::exists(gif)) continue;
        auto* b = new QToolButton(smileyPicker);
        b->setObjectName(QStringLiteral("Smile%1").arg(n));
        b->setIcon(QIcon(gif));
        b->setIconSize(QSize(19, 19));
        b->setAutoRaise(true);
        b->setToolTip(session::fromAnsi(table.hint(n)));
        // Inserts the first code the table lists for this picture, or "|n|" when none does; the
        // lambda keeps a reference to the table that smileys(m_ctx) returned.
        connect(b, &QToolButton::clicked, this, [this, n, &table] {
            QByteArray code = "|" + QByteArray::number(n) + "|";
            for (const chat::SmileyCode& c : table.smileyCodes())
                if (c.picture == n) {
                    code = c.code;
                    break;
                }
            memo->appendText(session::fromAnsi(code));
            smileyPicker->hide();
        });
        grid->addWidget(b, 1 + placed / 8, placed % 8);
        ++placed;
    }
    // Hidden until the smiley button opens it.
    smileyPicker->hide();
}

void MessageWindow::setPeer(const QByteArray& peer) {
    m_peer = peer;
    setWindowTitle(session::fromAnsi(peer));
}

// The icon is left alone while flashing; stopFlash sets the normal icon when flashing ends, and
// flashTick uses it on each plain phase.
void MessageWindow::setPeerOnline(bool online) {
    m_peerOnline = online;
    if (!flashing()) setWindowIcon(normalIcon());
}

// A green dot when the peer is online, grey otherwise.
QIcon MessageWindow::normalIcon() const {
    return dotIcon(m_peerOnline ? QColor(0, 160, 0) : QColor(160, 160, 160));
}

// m_minimized is kept current by changeEvent.
bool MessageWindow::isAttentionActive() const {
    return !m_minimized && isActiveWindow();
}

void MessageWindow::addMessageLine(const QByteArray& sender, const QByteArray& html) {
    // What others send is filtered before smileys are expanded, so the only pictures and links a line can
    // hold are the filter's and our own smiley tags.
    const QByteArray safe = chat::filterMessageHtml(html, messagePolicy(m_ctx));
    const QByteArray expanded = smileys(m_ctx).expandSmileys(safe);
    // A line is own when its sender equals the user's nick; this picks the name colour and the
    // direction stored in history.
    const bool own = sender == m_ctx.state.ownNick;
    const QByteArray line = messageLineHtml(sender, expanded, own);
    // History keeps the expanded HTML, not the formatted line.
    history::History::of(m_ctx).recordPrivate(m_peer, sender, expanded, own);
    m_history.append(line);
    // At most kMaxHistory formatted lines are kept, oldest dropped first; showLines redraws from
    // them after a charset change.
    if (m_history.size() > kMaxHistory) m_history.removeFirst();
    view->appendLine(line);
}

void MessageWindow::startFlash() {
    m_flashTimer->setEnabled(true);
}

// Also clears the registry's flashing mark for this form name, when it is set.
void MessageWindow::stopFlash() {
    m_flashTimer->setEnabled(false);
    m_flashPhase = false;
    setWindowIcon(normalIcon());
    MessageWindowRegistry& registry = MessageWindowRegistry::of(m_ctx);
    if (registry.isFlashing(m_formName)) registry.setFlashing(m_formName, false, Qt::CaseInsensitive);
}

bool MessageWindow::flashing() const {
    return m_flashTimer->enabled();
}

// Alternates between an orange dot and the normal icon on each 300 ms tick.
void MessageWindow::flashTick() {
    m_flashPhase = !m_flashPhase;
    setWindowIcon(m_flashPhase ? dotIcon(QColor(255, 140, 0)) : normalIcon());
}

// The colour is kept so refreshTyping can rewrite the text in the same colour.
void MessageWindow::setStatus(const QString& text, const QColor& colour) {
    m_statusColor = colour;
    statusLabel->setText(text);
    statusLabel->setStyleSheet("color: " + colour.name() + ";");
}

QString MessageWindow::statusText() const {
    return statusLabel->text();
}

QColor MessageWindow::statusColor() const {
    return m_statusColor;
}

void MessageWindow::setTyping(const QByteArray& nick, bool stopped) {
    const QDateTime now = net::Clock::currentDateTime();
    m_typists.setTyping(nick, stopped, now);
    refreshTyping();
    if (stopped) m_typingSender.rearm(now);
}

// While the typists list is not empty the 2 s timer stays on, so the text is recomputed as time
// passes.
void MessageWindow::refreshTyping() {
    const QByteArray text = m_typists.refresh(net::Clock::currentDateTime());
    if (!m_typists.isEmpty()) m_typingTimer->setEnabled(true);
    setStatus(session::fromAnsi(text), m_statusColor);
}

// Sends a Typing command only when m_typingSender allows one for this key and the connection is
// active.
void MessageWindow::typingKey() {
    if (!m_typingSender.keyPressed(net::Clock::currentDateTime())) return;
    if (m_ctx.connection.active())
        m_ctx.connection.send(net::toServer::Typing::OwnNick(m_ctx.state.ownNick),
                              net::toServer::Typing::Peer(m_peer));
}

// Without a connection and with text in the box, the red notice is shown and the text stays; a
// blank box still goes to composeMessage. An empty fragment sends nothing. Otherwise the message
// carries this window's form name so the server's answer can be matched to it.
void MessageWindow::send() {
    m_typingSender.rearm(net::Clock::currentDateTime());
    const bool connected = m_ctx.canSend();
    if (!connected && !memo->toPlainText().trimmed().isEmpty()) {
        // The text stays in the box; the status line says why it did not go.
        setStatus(QString::fromLatin1(session::kNotSentNotConnected), Qt::red);
        if (memo->isVisible()) memo->setFocus();
        return;
    }
    const QByteArray fragment = chat::composeMessage(memo->toPlainText(), m_style, connected,
                                                     chat::sendCodePage(m_sendCharset).constData());
    if (fragment.isEmpty()) {
        // Nothing goes out; the box keeps what was typed.
        if (memo->isVisible()) memo->setFocus();
        return;
    }
    // stripMarks is applied to the HTML and the form name that go out; the local line keeps the
    // fragment as composed.
    m_ctx.connection.send(net::toServer::PrivMsg::Peer(m_peer),
                          net::toServer::PrivMsg::Sender(m_ctx.state.ownNick),
                          net::toServer::PrivMsg::Html(net::stripMarks(fragment)),
                          net::toServer::PrivMsg::Window(net::stripMarks(m_formName)));
    setStatus(session::langText(session::TextId::MessageSending), platform::toQColor(m_ctx.settings.skin.labelColor));
    // The server answers every message; a list that still grows means answers were lost, and holds on to
    // only the newest.
    if (awaitingAnswer().size() >= 100) awaitingAnswer().removeFirst();
    // One entry per message, so a window with three unanswered messages appears three times.
    awaitingAnswer().append(this);
    // The own line is shown and recorded before any answer arrives.
    addMessageLine(m_ctx.state.ownNick, fragment);
    memo->clear();
    memo->setFocus();
}

// Removes only the first entry with that form name, one answer per sent message; an unknown name
// changes nothing.
void MessageWindow::messageAnswered(const QByteArray& formName) {
    auto& list = awaitingAnswer();
    list.removeAll(nullptr);
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i]->m_formName == formName) {
            list.removeAt(i);
            return;
        }
}

// A refusal carries no form name, so it goes to the window of the oldest waiting message; with
// nothing waiting it is dropped.
void MessageWindow::messageRefused(const QString& text) {
    auto& list = awaitingAnswer();
    list.removeAll(nullptr);
    if (list.isEmpty()) return;
    MessageWindow* f = list.takeFirst();
    f->setStatus(text, QColor(0xC0, 0, 0));
}

// The kept lines and the earlier lines are cleared, and one empty line is kept so showLines
// redraws a blank view.
void MessageWindow::clearMyTextChat() {
    m_history.clear();
    view->clearEarlier();
    view->setStyleSheet(shell::editBackgroundCss(m_ctx));
    m_history.append(QByteArray());
    view->showLines(m_history);
}

// Saved to ChatCharset.dat, which initMessageWindow reads back; the kept lines are redrawn in the
// new charset.
void MessageWindow::setViewCharset(int charset) {
    view->setCharset(charset);
    chat::writeCharsetFile(AppPaths::pathIn(m_ctx.settings.appDir, "Data/ChatCharset.dat"), charset);
    view->showLines(m_history);
}

// Used by send() through sendCodePage; saved to SendCharset.dat and the view is redrawn too.
void MessageWindow::setSendCharset(int charset) {
    m_sendCharset = charset;
    chat::writeCharsetFile(AppPaths::pathIn(m_ctx.settings.appDir, "Data/SendCharset.dat"), charset);
    view->showLines(m_history);
}

// The face changes only when one is set. The size text is clamped to an index into pointSizes: "2"
// becomes index 1, 10 points.
void MessageWindow::applyMemoFont() {
    QFont f = memo->font();
    if (!m_style.face.isEmpty()) f.setFamily(session::fromAnsi(m_style.face));
    const int index = std::clamp(m_style.size.toInt() - 1, 0, 3);
    f.setPointSize(pointSizes[index]);
    f.setBold(m_style.bold);
    f.setItalic(m_style.italic);
    memo->setFont(f);
    QPalette pal = memo->palette();
    pal.setColor(QPalette::Text, platform::toQColor(m_style.colour));
    memo->setPalette(pal);
}

// Skipped while m_busy, during construction and initMessageWindow, so settings made by code do not
// overwrite the file; nothing is written when the Data folder is missing.
void MessageWindow::saveStyle() {
    if (m_busy) return;
    m_styleFile.bold = m_style.bold;
    m_styleFile.italic = m_style.italic;
    m_styleFile.sizeIndex = std::clamp(m_style.size.toInt() - 1, 0, 3);
    m_styleFile.colour = m_style.colour;
    m_styleFile.face = m_style.face;
    const QString dir = AppPaths::pathIn(m_ctx.settings.appDir, "Data");
    if (QDir(dir).exists()) m_styleFile.save(AppPaths::pathIn(m_ctx.settings.appDir, "Data/chatcolor.dat"));
}

void MessageWindow::initMessageWindow() {
    m_busy = true;
    shell::applySkin(this, m_ctx);
    view->setStyleSheet(shell::editBackgroundCss(m_ctx));
    if (!m_ctx.settings.fontName.isEmpty())
        view->document()->setDefaultFont(QFont(session::fromAnsi(m_ctx.settings.fontName)));
    sizeBox->setCurrentIndex(2);
    m_style.size = "3";
    m_style.bold = true;
    m_style.italic = false;
    m_style.underline = false;
    view->setCharset(chat::readCharsetFile(AppPaths::pathIn(m_ctx.settings.appDir, "Data/ChatCharset.dat")));
    m_sendCharset = chat::readCharsetFile(AppPaths::pathIn(m_ctx.settings.appDir, "Data/SendCharset.dat"));
    const QString stylePath = AppPaths::pathIn(m_ctx.settings.appDir, "Data/chatcolor.dat");
    if (QFile::exists(stylePath)) {
        m_styleFile = chat::ChatStyleFile::load(stylePath);
        m_styleFile.applyTo(m_style);
        if (m_style.face.trimmed().isEmpty()) m_style.face = "Tahoma";
    }
    boldButton->setChecked(m_style.bold);
    italicButton->setChecked(m_style.italic);
    sizeBox->setCurrentIndex(std::clamp(m_style.size.toInt() - 1, 0, 3));
    // The list shows the face that goes out, marked when this computer draws another one in its place.
    fontBox->setFace(m_style.face);
    applyMemoFont();
    // Loaded after the view's style and charset are set.
    m_earlier->loadMore();

    // A missing or unreadable pmform.dat gives an empty list, and fewer than four lines leave the
    // placement as it is.
    const QList<QByteArray> lines =
        formats::readLines(AppPaths::pathIn(m_ctx.settings.appDir, "Data/pmform.dat"))
            .value_or(QList<QByteArray>());
    if (lines.size() >= 4) {
        // Without a screen, 1024 by 768 is taken as its size.
        const QSize screen = this->screen() ? this->screen()->size() : QSize(1024, 768);
        // The file holds the frame's position (what move() takes), as the room window's file does for its
        // own.
        const QRect placed = platform::restoreGeometryLines(QRect(pos(), size()), lines, screen);
        move(placed.topLeft());
        // The size is clamped between the window's minimum of 508 by 100 and the screen size.
        if (placed.size() != size())
            resize(std::clamp(placed.width(), 508, screen.width()),
                   std::clamp(placed.height(), 100, screen.height()));
    }
    m_busy = false;
}

// Nothing is written when Data is missing or the file cannot be opened. Every message window
// writes the same file, so the last one closed sets the placement.
void MessageWindow::savePlacement() {
    const QString dir = AppPaths::pathIn(m_ctx.settings.appDir, "Data");
    if (!QDir(dir).exists()) return;
    QFile f(AppPaths::pathIn(m_ctx.settings.appDir, "Data/pmform.dat"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(platform::geometryLines(QRect(pos(), size())));
}

// Returns what the picture queue has now; later arrivals come through its ready signal.
QVariant MessageWindow::imageFor(const QUrl& url) {
    return m_pictures->request(url);
}

// Collects local regular files from the drag. Returns false, leaving the event to others, when
// there are none or no sendFile handler. Enter and move events are only accepted; files go to
// sendFile on Drop alone, one call per file.
bool MessageWindow::offerDroppedFiles(QEvent* event) {
    auto* drop = static_cast<QDropEvent*>(event); // drag enter and drag move events are drop events too
    QStringList files;
    if (drop->mimeData() && drop->mimeData()->hasUrls())
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) files << url.toLocalFile();
    if (files.isEmpty() || !ui().sendFile) return false;
    drop->acceptProposedAction();
    if (event->type() == QEvent::Drop)
        for (const QString& file : files)
            ui().sendFile(file, m_peer);
    return true;
}

void MessageWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!offerDroppedFiles(event)) QWidget::dragEnterEvent(event);
}

void MessageWindow::dropEvent(QDropEvent* event) {
    if (!offerDroppedFiles(event)) QWidget::dropEvent(event);
}

// Handles drops and keys for the send box and the view, which install this filter. Escape closes
// and Alt+S sends from either, and Ctrl+C or Ctrl+Insert copies the view's selection whichever of
// them has focus.
bool MessageWindow::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
         event->type() == QEvent::Drop) &&
        offerDroppedFiles(event))
        return true;
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers();
    if (key->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if (key->key() == Qt::Key_S && mods == Qt::AltModifier) {
        send();
        return true;
    }
    if ((key->key() == Qt::Key_C || key->key() == Qt::Key_Insert) && mods == Qt::ControlModifier &&
        view->textCursor().hasSelection()) {
        QApplication::clipboard()->setText(view->textCursor().selectedText().replace(QChar(0x2029), '\n'));
        return true;
    }
    if (watched == memo) {
        // Enter does not send at once: the cursor moves to the end and the 100 ms single-shot
        // timer calls send. Ctrl+Enter inserts a line break instead.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (mods == Qt::ControlModifier) {
                memo->insertText("\n");
                return true;
            }
            memo->moveCursor(QTextCursor::End);
            m_enterTimer->setEnabled(true);
            return true;
        }
        // Other keys in the box count as typing and then pass through.
        typingKey();
        return false;
    }
    // Printable keys typed in the view go to the end of the send box, which takes the focus.
    if (watched == view && !key->text().isEmpty() && key->text()[0].isPrint() &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        memo->appendText(key->text());
        memo->setFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The same Escape and Alt+S handling for keys the window itself receives.
void MessageWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_S && event->modifiers() == Qt::AltModifier) {
        send();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Initialisation waits for the first show; after that, a position past the top or left edge is
// pulled back to 0.
void MessageWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        initMessageWindow();
    }
    if (x() < 0 || y() < 0) move(std::max(x(), 0), std::max(y(), 0));
}

// Restoring from minimized, or becoming active, stops the flash and puts the focus in the send
// box.
void MessageWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        if (windowState() & Qt::WindowMinimized) {
            m_minimized = true;
        } else if (m_minimized) {
            m_minimized = false;
            stopFlash();
            memo->setFocus();
            memo->moveCursor(QTextCursor::End);
        }
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        stopFlash();
        if (memo->isVisible()) memo->setFocus();
    }
}

// The registry removal is given a check for whether a form name still has an open window. Timers
// are then stopped, and style and placement saved, before the close goes on.
void MessageWindow::closeEvent(QCloseEvent* event) {
    MessageWindowRegistry::of(m_ctx).remove(
        m_formName, m_peer, [](const QByteArray& name) { return findByFormName(name) != nullptr; });
    m_flashTimer->setEnabled(false);
    m_typingTimer->setEnabled(false);
    m_enterTimer->setEnabled(false);
    saveStyle();
    savePlacement();
    QWidget::closeEvent(event);
}

} // namespace korvex::contacts
