/*
 * Shows the locally kept history in one window: a list of conversations, a search box with its
 * result list, and a chat view whose earlier pages load on demand through chat::EarlierLines.
 * Choosing a conversation shows its newest lines; using a search result shows the lines around the
 * found one, selects it and marks the searched words; export writes the shown conversation as text
 * or HTML, and delete removes it. m_kind and m_name name the shown conversation, and every path
 * that changes what is shown replaces the EarlierLines helper, handing it the line id to page back
 * from. A reset of the store rebuilds the list.
 */
#include "contacts/HistoryWindow.h"

#include "chat/ChatView.h"
#include "chat/EarlierLines.h"
#include "contacts/MessageLine.h"
#include "history/Export.h"
#include "history/History.h"
#include "history/SearchQuery.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Keyboard.h"
#include "shell/Skin.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSplitter>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QVBoxLayout>

namespace korvex::contacts {

using history::Kind;
using history::Line;

namespace {
// One window for the program; the QPointer turns null once closing deletes it, so open() then
// builds a new one.
QPointer<HistoryWindow>& theWindow() {
    static QPointer<HistoryWindow> window;
    return window;
}
// Item data roles: the conversation's kind and name on conversation items, the line id on search
// results.
constexpr int kKindRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;
// Lines shown on either side of a found line.
constexpr int kContextLines = 25;
} // namespace

// Marks the searched words wherever they start a word of the shown lines (the search matches word starts).
class WordHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;
    void setWords(const QStringList& words) {
        m_words = words;
        rehighlight();
    }

protected:
    // Every occurrence is tried by stepping one past each match, and one counts only at the start
    // of the text or after a non-letter, non-digit: "car" marks "my car" and "cars" but not
    // "scar".
    void highlightBlock(const QString& text) override {
        QTextCharFormat mark;
        mark.setBackground(QColor(255, 230, 0));
        for (const QString& word : std::as_const(m_words))
            for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
                 at = text.indexOf(word, at + 1, Qt::CaseInsensitive))
                if (at == 0 || !text[at - 1].isLetterOrNumber()) setFormat(int(at), int(word.size()), mark);
    }

private:
    QStringList m_words;
};

HistoryWindow* HistoryWindow::open(session::ClientContext& ctx, const QByteArray& peer) {
    HistoryWindow* w = theWindow();
    if (!w) {
        w = new HistoryWindow(ctx);
        theWindow() = w;
    }
    w->refreshConversations();
    // The list is refreshed first, so the peer's conversation can be selected when it has lines.
    if (!peer.isEmpty()) w->showConversation(Kind::Private, peer);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

HistoryWindow* HistoryWindow::current() {
    return theWindow();
}

QShortcut* HistoryWindow::addShortcut(QWidget* window, std::function<void()> show) {
    // WindowShortcut: Ctrl+H works only while the given window is active, and the shortcut, a
    // child of that window, lives as long as it does.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [show = std::move(show)] { show(); });
    return shortcut;
}

HistoryWindow::HistoryWindow(session::ClientContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("HistoryWindow");
    setWindowTitle("History");
    resize(760, 520);
    shell::closeOnEscape(this);

    conversationList = new QListWidget(this);
    searchBox = new QLineEdit(this);
    searchBox->setPlaceholderText("Search");
    searchBox->setClearButtonEnabled(true);
    auto* find = new QPushButton("&Find", this);
    resultList = new QListWidget(this);
    resultList->hide();
    view = new chat::ChatView(this);
    m_highlighter = new WordHighlighter(view->document());
    exportButton = new QPushButton("&Export...", this);
    deleteButton = new QPushButton("&Delete history", this);
    deleteAllButton = new QPushButton("Delete &all history", this);
    auto* close = new QPushButton("&Close", this);

    // clear() can report a null current item; that case is skipped.
    connect(conversationList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item) showConversation(Kind(item->data(kKindRole).toInt()), item->data(kNameRole).toByteArray());
    });
    connect(searchBox, &QLineEdit::returnPressed, this, [this] { search(searchBox->text()); });
    connect(find, &QPushButton::clicked, this, [this] { search(searchBox->text()); });
    // Both activation and a single click jump, so one click is enough.
    connect(resultList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { jumpTo(item->data(kIdRole).toLongLong()); });
    connect(resultList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { jumpTo(item->data(kIdRole).toLongLong()); });
    connect(exportButton, &QPushButton::clicked, this, &HistoryWindow::exportChosen);
    connect(deleteButton, &QPushButton::clicked, this, &HistoryWindow::deleteShown);
    connect(deleteAllButton, &QPushButton::clicked, this, [this] {
        if (store().deleteAll()) refreshConversations();
    });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(&store(), &history::History::reset, this, &HistoryWindow::refreshConversations);

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(searchBox, 1);
    searchRow->addWidget(find);
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(searchRow);
    rightLayout->addWidget(resultList, 1);
    rightLayout->addWidget(view, 3);
    auto* split = new QSplitter(this);
    split->addWidget(conversationList);
    split->addWidget(right);
    split->setStretchFactor(1, 3);
    split->setChildrenCollapsible(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(exportButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(deleteAllButton);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    shell::applySkin(this, ctx);
    view->setStyleSheet(shell::editBackgroundCss(ctx));
}

history::History& HistoryWindow::store() {
    return history::History::of(m_ctx);
}

void HistoryWindow::refreshConversations() {
    // Blocking signals keeps the clearing and the reselection from firing currentItemChanged and
    // reloading the view.
    const QSignalBlocker quiet(conversationList);
    conversationList->clear();
    for (const history::Conversation& c : store().conversations()) {
        const QString name = session::fromAnsi(c.name);
        auto* item = new QListWidgetItem(c.kind == Kind::Room ? name + QStringLiteral(" (room)") : name);
        item->setData(kKindRole, int(c.kind));
        item->setData(kNameRole, c.name);
        conversationList->addItem(item);
        // Reselects the shown conversation, comparing names ignoring case; when it is gone,
        // nothing is selected and the view is emptied below.
        if (c.kind == m_kind && c.name.compare(m_name, Qt::CaseInsensitive) == 0)
            conversationList->setCurrentItem(item);
    }
    const bool chosen = conversationList->currentItem() != nullptr;
    exportButton->setEnabled(chosen);
    deleteButton->setEnabled(chosen);
    deleteAllButton->setEnabled(conversationList->count() > 0);
    if (!chosen) {
        m_name.clear();
        // m_name is cleared first so showLines builds no EarlierLines helper.
        showLines({}, 0);
    }
}

void HistoryWindow::showLines(const QList<Line>& lines, qint64 before) {
    // The old helper is deleted and the view's earlier state cleared before new lines are shown,
    // so each call starts afresh.
    delete m_earlier;
    m_earlier = nullptr;
    view->clearEarlier();
    QList<QByteArray> html;
    for (const Line& line : lines)
        html << chat::EarlierLines::stamp(line.atMs) + messageLineHtml(line);
    view->showLines(html);
    if (m_name.isEmpty()) return;
    // A helper exists only while a conversation is named; before is passed through as the line id
    // its paging starts from.
    m_earlier = new chat::EarlierLines(view, store(), m_kind, m_name,
                                       [](const Line& l) { return messageLineHtml(l); }, before);
}

bool HistoryWindow::showConversation(Kind kind, const QByteArray& name) {
    m_kind = kind;
    m_name = name;
    // Showing no lines only sets up the helper for the new conversation; loadMore then fetches the
    // newest page, and its result tells whether the conversation has any lines.
    showLines({}, 0);
    const bool found = m_earlier->loadMore();
    view->scrollToBottom();
    for (int i = 0; i < conversationList->count(); ++i) {
        QListWidgetItem* item = conversationList->item(i);
        if (Kind(item->data(kKindRole).toInt()) == kind &&
            item->data(kNameRole).toByteArray().compare(name, Qt::CaseInsensitive) == 0) {
            // Blocked so selecting the item does not run showConversation again through
            // currentItemChanged.
            const QSignalBlocker quiet(conversationList);
            conversationList->setCurrentItem(item);
        }
    }
    // Export and Delete are enabled only when the conversation had lines.
    exportButton->setEnabled(found);
    deleteButton->setEnabled(found);
    return found;
}

int HistoryWindow::search(const QString& typed) {
    resultList->clear();
    const QList<Line> found = store().search(typed);
    // The marks are replaced by this search's words each time, also when nothing is found.
    m_highlighter->setWords(history::searchWords(typed));
    for (const Line& line : found) {
        QString where = session::fromAnsi(line.conversation);
        if (line.kind == Kind::Private) where += QStringLiteral(", ") + session::fromAnsi(line.sender);
        auto* item = new QListWidgetItem(
            QDateTime::fromMSecsSinceEpoch(line.atMs).toString(QStringLiteral("dd.MM.yyyy hh:mm")) + u' ' + where +
            QStringLiteral(": ") + line.text.left(120));
        item->setData(kIdRole, line.id);
        resultList->addItem(item);
    }
    // The "Nothing found." item carries no id; jumpToResult checks for that before jumping.
    if (found.isEmpty() && !typed.trimmed().isEmpty())
        resultList->addItem(new QListWidgetItem(QStringLiteral("Nothing found.")));
    // A blank search hides the result list.
    resultList->setVisible(!typed.trimmed().isEmpty());
    return int(found.size());
}

void HistoryWindow::jumpToResult(int row) {
    if (QListWidgetItem* item = resultList->item(row); item && item->data(kIdRole).isValid())
        jumpTo(item->data(kIdRole).toLongLong());
}

void HistoryWindow::jumpTo(qint64 id) {
    // Asks for up to kContextLines lines on each side of the found one; when its id is not among
    // them, nothing changes.
    const QList<Line> lines = store().linesAround(id, kContextLines);
    int at = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].id == id) at = i;
    if (at < 0) return;
    m_kind = lines[at].kind;
    m_name = lines[at].conversation;
    {
        // Blocked so rebuilding and reselecting the list cannot run showConversation, which would
        // replace the lines placed below.
        const QSignalBlocker quiet(conversationList);
        refreshConversations();
    }
    // The earlier pages come once the found line is in place, so placing it does not load them.
    delete m_earlier;
    m_earlier = nullptr;
    view->clearEarlier();
    QList<QByteArray> html;
    for (const Line& line : lines)
        html << chat::EarlierLines::stamp(line.atMs) + messageLineHtml(line);
    view->showLines(html);
    // The block at the found line's index is selected to its end, so the view scrolls to it and
    // shows it highlighted.
    QTextCursor cursor(view->document()->findBlockByNumber(at));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    view->ensureCursorVisible();
    // Paging resumes from the first line shown, so earlier pages continue above the context lines.
    m_earlier = new chat::EarlierLines(view, store(), m_kind, m_name,
                                       [](const Line& l) { return messageLineHtml(l); }, lines.first().id);
    exportButton->setEnabled(true);
    deleteButton->setEnabled(true);
}

bool HistoryWindow::exportTo(const QString& path) {
    if (m_name.isEmpty()) return false;
    // Passes the largest int as the count, asking for the whole conversation.
    const QList<Line> lines = store().linesBefore(m_kind, m_name, 0, std::numeric_limits<int>::max());
    // A path ending in ".html" or ".htm", in any case, gets HTML; any other path gets plain text.
    const bool html = path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
                      path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QString title = QStringLiteral("Conversation with ") + session::fromAnsi(m_name);
    file.write(html ? history::exportHtml(lines, title) : history::exportText(lines));
    return file.commit();
}

void HistoryWindow::exportChosen() {
    if (m_name.isEmpty()) return;
    QString filter;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export conversation"),
                                                      session::fromAnsi(m_name),
                                                      QStringLiteral("Text (*.txt);;Web page (*.html)"), &filter);
    if (path.isEmpty()) return;
    QString target = path;
    // An extension is added only when the path holds no dot at all: "notes" with the web page
    // filter becomes "notes.html", while "my.notes" stays as typed.
    if (!target.contains(u'.')) target += filter.startsWith(QLatin1String("Web")) ? ".html" : ".txt";
    if (!exportTo(target))
        session::showMessage(session::DialogKind::Error,
                             QStringLiteral("The conversation could not be written to \"%1\".")
                                 .arg(QDir::toNativeSeparators(target)));
}

void HistoryWindow::deleteShown() {
    if (m_name.isEmpty()) return;
    // Only when the store reports the deletion is the name cleared and the list rebuilt, which
    // then empties the view.
    if (store().deleteConversation(m_kind, m_name)) {
        m_name.clear();
        refreshConversations();
    }
}

} // namespace korvex::contacts
