/*
 * Builds the e-mail manager window and wires it to a MailManager. The "Inbox" page holds a table
 * over the manager's inbox model, a read-only pane for the message text and the action buttons.
 * The "Sent Items" page shows a caller-given model with its buttons disabled, and a bottom bar
 * holds the status, Cancel, New e-mail and Exit. Button clicks call the manager (receive, read,
 * remove, cancel), and the manager's signals come back to set the status label, the message pane
 * and which buttons are enabled. Reply and New open a compose window parented to this window, and
 * Exit only hides it.
 */
#include "mail/MailManagerWindow.h"

#include "mail/ComposeWindow.h"
#include "mail/MailManager.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace korvex::mail {

namespace {

const char* const kInstruction = "Please select the e-mails you would like to listen to or delete and click on the "
                                 "appropriate button.\nHold down the Ctrl key while clicking to select multiple "
                                 "messages.";

// Shared setup for both tables: whole rows are selected, several at once with Ctrl or Shift, cells
// cannot be edited and no row numbers are shown.
QTableView* makeView(QAbstractItemModel* model) {
    auto* v = new QTableView;
    v->setModel(model);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->verticalHeader()->hide();
    v->setShowGrid(false);
    v->setWordWrap(false);
    // A thousand rows of one height: no per-row measuring.
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    return v;
}

} // namespace

MailManagerWindow::MailManagerWindow(MailManager& manager, QAbstractItemModel* sentItems, QWidget* parent)
    : QWidget(parent, Qt::Window), m_manager(manager) {
    setObjectName(QStringLiteral("EmailManager"));
    tabs = new QTabWidget;

    auto* inboxPage = new QWidget;
    inboxView = makeView(manager.inbox);
    // Only the first four columns get fixed widths, so InboxModel::kColumnWidths must hold at
    // least four entries.
    for (int c = 0; c < 4; ++c) inboxView->setColumnWidth(c, InboxModel::kColumnWidths[c]);
    messageView = new QPlainTextEdit;
    messageView->setReadOnly(true);
    receiveButton = new QPushButton("Receive mail");
    readButton = new QPushButton("Read mail");
    deleteButton = new QPushButton("Delete");
    replyButton = new QPushButton("Reply");
    selectAllButton = new QPushButton("Select All");
    clearButton = new QPushButton("Clear Selection");
    auto* inboxButtons = new QHBoxLayout;
    for (QPushButton* b : {receiveButton, readButton, deleteButton, replyButton, selectAllButton, clearButton})
        inboxButtons->addWidget(b);
    inboxButtons->addStretch();
    auto* inboxLayout = new QVBoxLayout(inboxPage);
    inboxLayout->addWidget(new QLabel(kInstruction));
    // Stretch factors 3 and 2 give the list three fifths of the spare height and the message pane
    // two fifths.
    inboxLayout->addWidget(inboxView, 3);
    inboxLayout->addWidget(messageView, 2);
    inboxLayout->addLayout(inboxButtons);
    tabs->addTab(inboxPage, "Inbox");

    auto* sentPage = new QWidget;
    sentView = makeView(sentItems);
    // The null test comes first because sentItems may be null, and column 2 is hidden only when
    // the model has four or more columns.
    if (sentItems && sentItems->columnCount() > 3) sentView->hideColumn(2); // the voicemail's length
    sentDeleteButton = new QPushButton("Delete");
    sentSelectAllButton = new QPushButton("Select All");
    sentClearButton = new QPushButton("Clear Selection");
    // The sent items are the voicemail store's; they are managed in the voicemail window.
    for (QPushButton* b : {sentDeleteButton, sentSelectAllButton, sentClearButton}) b->setEnabled(false);
    auto* sentButtons = new QHBoxLayout;
    for (QPushButton* b : {sentDeleteButton, sentSelectAllButton, sentClearButton}) sentButtons->addWidget(b);
    sentButtons->addStretch();
    auto* sentLayout = new QVBoxLayout(sentPage);
    sentLayout->addWidget(new QLabel(kInstruction));
    sentLayout->addWidget(sentView);
    sentLayout->addLayout(sentButtons);
    tabs->addTab(sentPage, "Sent Items");

    statusLabel = new QLabel;
    newButton = new QPushButton("New e-mail");
    exitButton = new QPushButton("Exit");
    cancelButton = new QPushButton("Cancel");
    // Starts disabled; updateButtons below sets the real state once all buttons exist.
    cancelButton->setEnabled(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(statusLabel, 1);
    bottom->addWidget(cancelButton);
    bottom->addWidget(newButton);
    bottom->addWidget(exitButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(bottom);
    resize(800, 600);

    connect(receiveButton, &QPushButton::clicked, &manager, &MailManager::receive);
    connect(readButton, &QPushButton::clicked, this, [this] {
        // Picks one row to read: the focused row if it is part of the selection, else the lowest
        // selected row (selectedRows is sorted). With rows 2, 5 and 7 selected and focus on 5, row
        // 5 is read; with focus on an unselected row 9, row 2 is read.
        const QModelIndex current = inboxView->selectionModel()->currentIndex();
        const QList<int> rows = selectedRows();
        int row = -1;
        if (current.isValid() && rows.contains(current.row()))
            row = current.row();
        else if (!rows.isEmpty())
            row = rows.first();
        // With nothing selected the row stays -1 and nothing is read, unless the inbox has no rows
        // at all, in which case read(-1) is still passed to the manager.
        if (m_manager.inbox->rowCount() == 0 || row >= 0) m_manager.read(row);
    });
    // The list is sorted ascending and may be empty.
    connect(deleteButton, &QPushButton::clicked, this, [this] { m_manager.remove(selectedRows()); });
    connect(replyButton, &QPushButton::clicked, this, [this] { compose(true); });
    connect(newButton, &QPushButton::clicked, this, [this] { compose(false); });
    connect(selectAllButton, &QPushButton::clicked, inboxView, &QTableView::selectAll);
    connect(clearButton, &QPushButton::clicked, inboxView, &QTableView::clearSelection);
    connect(exitButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(cancelButton, &QPushButton::clicked, &manager, &MailManager::cancel);
    // A double click reads the clicked row whatever the selection is.
    connect(inboxView, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { m_manager.read(i.row()); });
    connect(&manager, &MailManager::statusChanged, statusLabel, &QLabel::setText);
    connect(&manager, &MailManager::messageTextChanged, messageView, &QPlainTextEdit::setPlainText);
    // The bool of busyChanged is dropped; updateButtons asks the manager for the current state
    // instead.
    connect(&manager, &MailManager::busyChanged, this, &MailManagerWindow::updateButtons);
    // Sets the initial enabled states before any busyChanged arrives.
    updateButtons();
}

void MailManagerWindow::setAddress(const QString& address) {
    setWindowTitle(QStringLiteral("e-mail Manager ") + address);
}

// Selection order follows the user's clicks, so the rows are sorted ascending for read and remove.
QList<int> MailManagerWindow::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& i : inboxView->selectionModel()->selectedRows()) rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MailManagerWindow::updateButtons() {
    // Reply, Select All and Clear Selection are not touched here and stay enabled throughout.
    const bool busy = m_manager.busy();
    // "Receive mail" stays usable: pressed during an action it ends it.
    for (QPushButton* b : {readButton, deleteButton}) b->setEnabled(!busy);
    cancelButton->setEnabled(busy);
}

void MailManagerWindow::compose(bool reply) {
    // Each call makes a new window parented to this one. A reply takes the sender of the message
    // read last, which is empty before any read.
    auto* w = new ComposeWindow(m_manager, reply ? m_manager.replyAddress() : QString(), reply, this);
    w->open();
}

} // namespace korvex::mail
