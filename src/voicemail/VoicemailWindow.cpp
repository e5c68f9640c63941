#include "voicemail/VoicemailWindow.h"

#include "net/Protocol.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Keyboard.h"
#include "voicemail/ListenWindow.h"
#include "voicemail/SentVoicemail.h"
#include "voicemail/Voicemail.h"
#include "voicemail/VoicemailDownloads.h"
#include "voicemail/VoicemailModels.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace korvex::voicemail {

namespace {
const char kExplainServer[] =
    "Please select the voicemails you would like to download into your Inbox or delete "
    "and click on the appropriate button.";
const char kExplainStored[] =
    "Please select the voicemails you would like to listen to or delete and click on the appropriate button.";
const char kExplainCtrl[] = "Hold down the Ctrl key while clicking to select multiple messages.";

QTableView* makeView(QWidget* parent, QAbstractItemModel* model) {
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection); // Ctrl adds rows
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(false);
    view->horizontalHeader()->setSectionsClickable(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    // Sorting is asked for by a click on a column title; the models decide what they can sort.
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionClicked, view, [view, model](int column) {
        const auto order = view->horizontalHeader()->sortIndicatorOrder();
        model->sort(column, order);
    });
    return view;
}
} // namespace

VoicemailWindow::VoicemailWindow(VoicemailSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(session) {
    setWindowTitle(QStringLiteral("Voicemail"));
    // Esc and Ctrl+W put the window away as its close box does; downloads go on without it.
    shell::closeOnEscape(this);
    shell::closeOnCtrlW(this, [this] { close(); });
    serverModel = new ServerListModel(session.list, session.store, this);
    inboxModel = new StoreTableModel(StoreTableModel::Kind::Inbox, session.store, this);
    sentModel = new StoreTableModel(StoreTableModel::Kind::Sent, session.store, this);

    pages = new QTabWidget(this);
    serverView = makeView(this, serverModel);
    inboxView = makeView(this, inboxModel);
    sentView = makeView(this, sentModel);
    downloadButton = new QPushButton(QStringLiteral("Download"), this);
    deleteServerButton = new QPushButton(QStringLiteral("Delete"), this);
    refreshButton = new QPushButton(QStringLiteral("Refresh List"), this);
    listenInboxButton = new QPushButton(QStringLiteral("Listen"), this);
    deleteInboxButton = new QPushButton(QStringLiteral("Delete"), this);
    listenSentButton = new QPushButton(QStringLiteral("Listen"), this);
    deleteSentButton = new QPushButton(QStringLiteral("Delete"), this);
    lowQualityBox =
        new QCheckBox(QStringLiteral("Download low quality messages (for dial up/low speed)"), this);
    lowQualityBox->setChecked(!session.ctx.settings.highSpeed);
    newButton = new QPushButton(QStringLiteral("New Voicemail"), this);
    exitButton = new QPushButton(QStringLiteral("Exit"), this);

    pages->addTab(makePage(kExplainServer, serverView, {downloadButton, deleteServerButton, refreshButton},
                           lowQualityBox),
                  QStringLiteral("New Voicemails"));
    pages->addTab(makePage(kExplainStored, inboxView, {listenInboxButton, deleteInboxButton}),
                  QStringLiteral("Inbox"));
    pages->addTab(makePage(kExplainStored, sentView, {listenSentButton, deleteSentButton}),
                  QStringLiteral("Sent Items"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(newButton);
    bottom->addWidget(exitButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addLayout(bottom);
    resize(720, 420);

    connect(downloadButton, &QPushButton::clicked, this, [this] { downloadSelected(false); });
    connect(serverView, &QTableView::doubleClicked, this, [this] { downloadSelected(true); });
    connect(deleteServerButton, &QPushButton::clicked, this, &VoicemailWindow::deleteOnServer);
    connect(refreshButton, &QPushButton::clicked, this, &VoicemailWindow::refreshList);
    connect(listenInboxButton, &QPushButton::clicked, this, &VoicemailWindow::listenInbox);
    connect(inboxView, &QTableView::doubleClicked, this, &VoicemailWindow::listenInbox);
    connect(deleteInboxButton, &QPushButton::clicked, this, &VoicemailWindow::deleteInbox);
    connect(listenSentButton, &QPushButton::clicked, this, &VoicemailWindow::listenSent);
    connect(sentView, &QTableView::doubleClicked, this, &VoicemailWindow::listenSent);
    connect(deleteSentButton, &QPushButton::clicked, this, &VoicemailWindow::deleteSent);
    connect(newButton, &QPushButton::clicked, this, [this] {
        if (m_session.openRecorder) m_session.openRecorder({}, {}, false);
    });
    connect(exitButton, &QPushButton::clicked, this, &QWidget::hide);
}

VoicemailWindow::~VoicemailWindow() {
    for (const auto& w : std::as_const(listenWindows))
        delete w.data();
}

QWidget* VoicemailWindow::makePage(const QString& explanation, QTableView* view,
                                   const QList<QWidget*>& buttons, QWidget* extra) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* text = new QLabel(explanation + "\n" + kExplainCtrl, page);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addWidget(view, 1);
    if (extra) layout->addWidget(extra);
    auto* row = new QHBoxLayout;
    auto* selectAll = new QPushButton(QStringLiteral("Select All"), page);
    auto* clear = new QPushButton(QStringLiteral("Clear Selection"), page);
    connect(selectAll, &QPushButton::clicked, view, &QTableView::selectAll);
    connect(clear, &QPushButton::clicked, view, &QTableView::clearSelection);
    row->addWidget(selectAll);
    row->addWidget(clear);
    row->addStretch(1);
    for (QWidget* b : buttons)
        row->addWidget(b);
    layout->addLayout(row);
    return page;
}

void VoicemailWindow::reloadTables() {
    inboxModel->reload();
    sentModel->reload();
}

QList<int> VoicemailWindow::currentThenSelected(QTableView* view) const {
    QList<int> rows;
    const QModelIndex current = view->currentIndex();
    if (current.isValid()) rows << current.row();
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
        rows << i.row();
    return rows;
}

void VoicemailWindow::downloadSelected(bool autoOpen) {
    if (serverModel->rowCount() == 0) return;
    const QModelIndex current = serverView->currentIndex();
    std::optional<qint32> currentN;
    if (current.isValid()) currentN = serverModel->numberAt(current.row());
    QList<qint32> selected;
    for (const QModelIndex& i : serverView->selectionModel()->selectedRows())
        selected << serverModel->numberAt(i.row());
    m_session.downloads->request(currentN, selected, autoOpen);
}

void VoicemailWindow::deleteOnServer() {
    if (!session::dialogs().ask(
            session::DialogKind::Confirmation,
            QStringLiteral("Selected messages will be deleted from the server - are you sure?")))
        return;
    if (serverModel->rowCount() == 0) return;
    namespace out = net::toServer::DeleteVoiceMail;
    QByteArray texts;
    for (const int row : currentThenSelected(serverView))
        texts += net::buildCommand(out::OwnNick(m_session.ownNick()),
                                   out::Number(QByteArray::number(serverModel->numberAt(row))));
    if (!texts.isEmpty()) m_session.send(texts); // all in one message
}

void VoicemailWindow::refreshList() {
    namespace out = net::toServer::GetVoiceMail;
    m_session.send(net::buildCommand(out::OwnNick(m_session.ownNick()), out::From("0")));
}

bool VoicemailWindow::openListenWindow(const QString& key, const ListenDetails& details) {
    if (ListenWindow* open = listenWindows.value(key)) {
        open->show();
        open->raise();
        open->play();
        return true;
    }
    if (details.audioFile.isEmpty()) {
        session::showMessage(session::DialogKind::Error, QStringLiteral("Audio file not found!"));
        return false;
    }
    auto* w = new ListenWindow(details);
    listenWindows.insert(key, w);
    connect(w, &QObject::destroyed, this, [this, key] { listenWindows.remove(key); });
    connect(w, &ListenWindow::replyRequested, this,
            [this](const QByteArray& sender, const QByteArray& subject) {
                if (m_session.openRecorder) m_session.openRecorder(sender, subject, true);
            });
    connect(w, &ListenWindow::deleteConfirmed, this, [this](qint32 n) {
        if (const auto recNo = m_session.store.findInbox(n)) {
            QString error;
            if (!m_session.store.removeInbox(*recNo, true, &error))
                session::showMessage(session::DialogKind::Error, error);
            inboxModel->reload();
            serverModel->layoutChanged();
        }
    });
    w->show();
    w->play();
    return true;
}

namespace {
// The high-quality file when it exists, else the low-quality one; empty when neither is there.
QString existingAudio(const QString& folder, const QByteArray& high, const QByteArray& low) {
    for (const QByteArray& rel : {high, low}) {
        const QString path = storedAudioPath(folder, rel);
        if (!path.isEmpty() && QFileInfo(path).isFile()) return path;
    }
    return {};
}
} // namespace

void VoicemailWindow::listenInbox() {
    if (inboxModel->rowCount() == 0) return;
    const QModelIndex current = inboxView->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    const int recNo = inboxModel->recordAt(row);
    const InboxEntry e = m_session.store.inboxEntry(recNo);
    const QString key = QString::number(e.n);
    if (listenWindows.value(key)) {
        openListenWindow(key, {});
        return;
    }
    QString error;
    if (!e.listenedTo && m_session.store.setListenedTo(recNo, &error)) {
        inboxModel->reload();
        inboxView->setCurrentIndex(inboxModel->index(inboxModel->rowOf(recNo), 0));
    }
    ListenDetails d;
    d.subject = e.subject;
    d.party = e.sender;
    d.lengthText = formatMessageLength(e.lengthSeconds);
    d.audioFile = existingAudio(m_session.store.inboxFolder(), e.highFile, e.lowFile);
    d.n = e.n;
    openListenWindow(key, d);
}

void VoicemailWindow::openInboxMessage(qint32 n) {
    const auto recNo = m_session.store.findInbox(n);
    if (!recNo) return;
    inboxModel->reload();
    pages->setCurrentIndex(1);
    inboxView->setCurrentIndex(inboxModel->index(inboxModel->rowOf(*recNo), 0));
    listenInbox();
}

void VoicemailWindow::deleteInbox() {
    if (!session::dialogs().ask(
            session::DialogKind::Confirmation,
            QStringLiteral("Selected messages will be deleted from your Inbox - are you sure?")))
        return;
    QList<int> records;
    for (const int row : currentThenSelected(inboxView))
        if (!records.contains(inboxModel->recordAt(row))) records << inboxModel->recordAt(row);
    // Audio goes with every entry, the current one included: a deleted entry leaves no files behind.
    for (const int recNo : records) {
        QString error;
        if (!m_session.store.removeInbox(recNo, true, &error) && !error.isEmpty())
            session::showMessage(session::DialogKind::Error, error);
    }
    inboxModel->reload();
    serverModel->layoutChanged();
}

void VoicemailWindow::listenSent() {
    if (sentModel->rowCount() == 0) return;
    const QModelIndex current = sentView->currentIndex();
    const int recNo = sentModel->recordAt(current.isValid() ? current.row() : 0);
    const SentItem s = m_session.store.sentItem(recNo);
    ListenDetails d;
    d.subject = s.subject;
    d.party = s.recipients;
    d.sentItem = true;
    d.lengthText = formatMessageLength(s.lengthSeconds);
    d.audioFile = existingAudio(m_session.store.sentFolder(), s.highFile, s.lowFile);
    // The record number keys a sent item: two items sent within one second stay apart.
    openListenWindow("s" + QString::number(recNo), d);
}

void VoicemailWindow::deleteSent() {
    if (!session::dialogs().ask(
            session::DialogKind::Confirmation,
            QStringLiteral("Selected messages will be deleted from your Sent Items list - are you sure?")))
        return;
    QList<int> records;
    for (const int row : currentThenSelected(sentView))
        if (!records.contains(sentModel->recordAt(row))) records << sentModel->recordAt(row);
    for (const int recNo : records) {
        QString error;
        if (!m_session.store.removeSent(recNo, true, &error) && !error.isEmpty())
            session::showMessage(session::DialogKind::Error, error);
    }
    sentModel->reload();
}

} // namespace korvex::voicemail
