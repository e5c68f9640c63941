/*
 * Shows the session's file transfers in a table and lets the user approve, cancel, clean up and
 * open received files. TransferTableModel keeps only the ids of the listed transfers and asks
 * TransferQueue for each cell, so the queue stays the one owner of transfer data. Each queue
 * "changed" signal refreshes the model and the approval notice. When the model resets,
 * TransferWindow saves the selected id first and selects it again afterwards. The buttons act on
 * the queue by id and report refusals through session message boxes.
 */
#include "transfer/TransferWindow.h"

#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Keyboard.h"
#include "transfer/TransferQueue.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

namespace korvex::transfer {

using session::DialogKind;
using session::fromAnsi;

QString sizeText(qint64 bytes) {
    // "512 bytes", "1.5 KB", "3.2 MB", "1.1 GB": units of 1024, one decimal in the user's notation.
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    static const char* const units[] = {"KB", "MB", "GB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // Stops at GB: 2 TB stays "2048.0 GB". For example, 5,000,000 bytes is 4882.8 KB, then 4.77
    // MB, shown as "4.8 MB".
    while (value >= 1024 && unit < 2) {
        value /= 1024;
        ++unit;
    }
    return QLocale().toString(value, 'f', 1) + ' ' + QLatin1String(units[unit]);
}

TransferTableModel::TransferTableModel(TransferQueue& queue, QObject* parent)
    : QAbstractTableModel(parent), m_queue(queue) {
    connect(&queue, &TransferQueue::changed, this, &TransferTableModel::refresh);
    refresh();
}

void TransferTableModel::refresh() {
    // Rebuilt from the queue on every change; voicemail transfers never get a row.
    QList<quint64> ids;
    for (const auto& t : m_queue.transfers())
        if (!t->voicemail()) ids << t->id;
    if (ids == m_ids) {
        // Progress of a running transfer: the rows stay, only their values move.
        if (!m_ids.isEmpty()) emit dataChanged(index(0, 0), index(int(m_ids.size()) - 1, ColumnCount - 1));
        return;
    }
    // The row set changed, so views drop their rows and indexes. TransferWindow saves and restores
    // its selection around this reset.
    beginResetModel();
    m_ids = ids;
    endResetModel();
}

int TransferTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_ids.size());
}
int TransferTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TransferTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case FileColumn:
        return QStringLiteral("File");
    case UserColumn:
        return QStringLiteral("User");
    case SizeColumn:
        return QStringLiteral("Size");
    case ProgressColumn:
        return QStringLiteral("Done");
    case StatusColumn:
        return QStringLiteral("Status");
    }
    return {};
}

QVariant TransferTableModel::data(const QModelIndex& index, int role) const {
    // A row with no matching transfer gives empty cells instead of failing.
    const Transfer* t = m_queue.find(idAt(index.row()));
    if (!t) return {};
    // The tooltip shows only the problem text, so rows without one have no tooltip.
    if (role == Qt::ToolTipRole) return t->problem.isEmpty() ? QVariant() : QVariant(t->problem);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case FileColumn:
        return fromAnsi(t->fileName);
    case UserColumn:
        return fromAnsi(t->otherUser());
    case SizeColumn:
        return sizeText(t->fileSize);
    case ProgressColumn:
        return QStringLiteral("%1%").arg(t->percent());
    case StatusColumn:
        // A problem is added to the status, as "<status>: <problem>".
        return t->problem.isEmpty() ? t->statusText() : t->statusText() + ": " + t->problem;
    }
    return {};
}

TransferWindow::TransferWindow(TransferQueue& queue, QWidget* parent) : QWidget(parent), m_queue(queue) {
    setWindowTitle(QStringLiteral("File Transfers"));
    // A list the user looks at and puts away: Esc and Ctrl+W hide it as its close box does; the transfers go
    // on.
    shell::closeOnEscape(this);
    shell::closeOnCtrlW(this, [this] { close(); });
    model = new TransferTableModel(queue, this);
    view = new QTableView(this);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->hide();
    // Tab leaves the list for the buttons rather than walking its cells.
    view->setTabKeyNavigation(false);
    view->horizontalHeader()->setStretchLastSection(true);
    approvalLabel = new QLabel(this);
    approvalLabel->setWordWrap(true);
    approveButton = new QPushButton(QStringLiteral("Approve Transfer"), this);
    cancelButton = new QPushButton(QStringLiteral("Cancel Transfer"), this);
    cleanUpButton = new QPushButton(QStringLiteral("Clean Up"), this);
    cleanUpButton->setToolTip(QStringLiteral("Remove cancelled and completed files from list"));
    browseButton = new QPushButton(QStringLiteral("Browse Files"), this);
    connect(approveButton, &QPushButton::clicked, this, &TransferWindow::approveSelected);
    connect(cancelButton, &QPushButton::clicked, this, &TransferWindow::cancelSelected);
    connect(cleanUpButton, &QPushButton::clicked, this, &TransferWindow::cleanUp);
    connect(browseButton, &QPushButton::clicked, this, &TransferWindow::browseFiles);
    // The label counts offers awaiting approval, so it is rewritten on every queue change, just
    // like the model.
    connect(&queue, &TransferQueue::changed, this, &TransferWindow::updateLabel);
    // Rows come and go with every offer; the row the user picked stays picked.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_keptSelection = selectedId(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // std::exchange clears the saved id, so a later reset cannot restore an old selection. An
        // id that no longer has a row selects nothing.
        if (m_keptSelection) selectTransfer(std::exchange(m_keptSelection, 0));
    });

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {approveButton, cancelButton, cleanUpButton, browseButton})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view, 1);
    layout->addWidget(approvalLabel);
    layout->addLayout(buttons);
    resize(640, 320);
    // Fills the notice once at start, before any queue change arrives.
    updateLabel();
}

void TransferWindow::showWindow() {
    show();
    raise();
    activateWindow();
}

QString TransferWindow::approvalText() const {
    return QStringLiteral("You have %1 file(s) awaiting approval to be received.\r"
                          "Select the file(s) and click 'Approve Transfer' to receive file(s), or click "
                          "'Cancel Transfer' to cancel.")
        .arg(m_queue.awaitingApproval());
}

void TransferWindow::updateLabel() {
    approvalLabel->setText(approvalText());
}

quint64 TransferWindow::selectedId() const {
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    // Single selection, so the first selected row is the only one; 0 means nothing is selected.
    return rows.isEmpty() ? 0 : model->idAt(rows.front().row());
}

void TransferWindow::selectTransfer(quint64 id) {
    const int row = model->rowOf(id);
    if (row >= 0) view->selectRow(row);
}

void TransferWindow::approveSelected() {
    if (model->rowCount() == 0)
        return session::showMessage(DialogKind::Warning, QStringLiteral("No file selected."));
    // With nothing selected the current row, else the first: approving the only offer needs no click on it.
    const QModelIndex current = view->currentIndex();
    // Priority is the selected row, then the current index, then row 0. The rowCount check above
    // makes sure row 0 exists. Any outcome other than Approved, for example an outgoing transfer,
    // gives the warning.
    const quint64 id = selectedId() ? selectedId() : model->idAt(current.isValid() ? current.row() : 0);
    if (m_queue.approve(id) != TransferQueue::ApproveOutcome::Approved)
        session::showMessage(DialogKind::Warning,
                             QStringLiteral("You may only approve files to be received."));
}

void TransferWindow::cancelSelected() {
    // Only the row the user picked: cancelling is never a guess.
    const quint64 id = selectedId();
    if (model->rowCount() == 0 || id == 0)
        return session::showMessage(DialogKind::Warning, QStringLiteral("No file selected."));
    // Only a finished transfer is reported; the other outcomes pass without a message.
    if (m_queue.cancel(id) == TransferQueue::CancelOutcome::Complete)
        session::showMessage(DialogKind::Information,
                             QStringLiteral("The transfer of \"%1\" is complete: there is nothing to cancel.")
                                 .arg(fromAnsi(m_queue.find(id)->fileName)));
}

void TransferWindow::cleanUp() {
    m_queue.cleanUp();
}

void TransferWindow::browseFiles() {
    // Creates the folder first, so the file browser opens even before anything has been received.
    QDir().mkpath(m_queue.receivedFolder());
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_queue.receivedFolder()));
}

void TransferWindow::askToOpen(quint64 id) {
    const Transfer* t = m_queue.find(id);
    // Nothing is asked for an unknown id or a transfer with no saved path.
    if (!t || t->savedAs.isEmpty()) return;
    const QString path = t->savedAs;
    const QString text =
        QStringLiteral("You have successfully received the file \"%1\" from user \"%2\"\n"
                       "It has been saved to \"%3\"\n\nWould you like to open this file now?")
            .arg(fromAnsi(t->fileName), fromAnsi(t->fromUser), QDir::toNativeSeparators(path));
    // The lambda captures the path by value, so the answer does not need the transfer to still be
    // in the queue.
    session::showMessage(DialogKind::Confirmation, text, [path](bool yes) {
        if (yes) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    });
}

} // namespace korvex::transfer
