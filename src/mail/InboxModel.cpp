/*
 * Table model over a list of MailRow. It shows four text columns (sender, subject, date and size
 * in kilobytes), a read or unread icon in the first column, and right-aligned sizes. Rows are
 * added only at the end by append(), emptied by clear() with a model reset, and changed only by
 * markRead().
 */
#include "mail/InboxModel.h"

#include <QIcon>

namespace korvex::mail {

int InboxModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int InboxModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QString InboxModel::sizeText(qint64 bytes) {
    return QString::number(bytes / 1024) + QStringLiteral("Kb");
}

QVariant InboxModel::data(const QModelIndex& index, int role) const {
    // A row beyond the list yields an empty variant instead of indexing past the end.
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const MailRow& r = m_rows[index.row()];
    // Tooltips repeat the cell text, so a truncated column can still be read in full.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case 0:
            return r.from;
        case 1:
            return r.subject;
        case 2:
            return r.date;
        case 3:
            return sizeText(r.size);
        }
    }
    if (role == Qt::DecorationRole && index.column() == 0)
        return QIcon::fromTheme(r.read ? QStringLiteral("mail-read") : QStringLiteral("mail-unread"));
    if (role == Qt::TextAlignmentRole && index.column() == 3)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant InboxModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const names[] = {"From", "Subject", "Date", "Size"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return QString::fromLatin1(names[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void InboxModel::clear() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void InboxModel::append(const QList<MailRow>& rows) {
    if (rows.isEmpty()) return;
    // The new range is announced before appending: 3 rows added to 25 become rows 25 to 27.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
    m_rows.append(rows);
    endInsertRows();
}

void InboxModel::markRead(int row) {
    if (row < 0 || row >= m_rows.size()) return;
    m_rows[row].read = true;
    // All four columns of the row are reported, though only the icon in column 0 depends on read.
    emit dataChanged(index(row, 0), index(row, 3));
}

} // namespace korvex::mail
