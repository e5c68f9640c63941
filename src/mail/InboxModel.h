#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace korvex::mail {

// One message of the mailbox as listed: its number and unique id on the server when it was listed, and what
// the "Inbox" columns show.
struct MailRow {
    int number = 0;
    QByteArray uid; // empty when the server gives none
    qint64 size = 0;
    QString from, fromAddress, subject, date;
    bool read = false;
};

// "Inbox": "From" (270), "Subject" (270), "Date" (100), "Size" (90); read rows carry an opened-mail icon.
class InboxModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    static constexpr int kColumnWidths[4] = {270, 270, 100, 90};
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void clear();
    void append(const QList<MailRow>& rows);
    void markRead(int row);
    const MailRow& at(int row) const { return m_rows.at(row); }
    const QList<MailRow>& rows() const { return m_rows; }
    // Whole kilobytes, rounded down: 2048 bytes are "2Kb", 1000 bytes "0Kb".
    static QString sizeText(qint64 bytes);

private:
    QList<MailRow> m_rows;
};

} // namespace korvex::mail
