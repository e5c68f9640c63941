#pragma once

#include "voicemail/VoicemailStore.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

namespace korvex::voicemail {

class VoicemailList;

// "New Voicemails": the messages waiting on the server.
class ServerListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ServerListModel(VoicemailList& list, const VoicemailStore& store, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;
    qint32 numberAt(int row) const;

private:
    VoicemailList& m_list;
    const VoicemailStore& m_store;
};

// "Inbox" and "Sent Items": the rows of a table in the order of the selected index. Entries are read when a
// row is first shown, so a long inbox opens at once.
class StoreTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Kind { Inbox, Sent };
    StoreTableModel(Kind kind, const VoicemailStore& store, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Only the columns with an index sort ("From"/"Message Date" of the inbox, "Recipient"/"Sent Date" of the
    // sent items), and only ascending (the index's own order); other requests are refused.
    void sort(int column, Qt::SortOrder order) override;
    // Reads the record order again (after the table changed).
    void reload();
    int recordAt(int row) const { return m_records.value(row, 0); }
    int rowOf(int recNo) const { return int(m_records.indexOf(recNo)); }
    const InboxEntry& inboxAt(int row) const;
    const SentItem& sentAt(int row) const;

private:
    Kind m_kind;
    const VoicemailStore& m_store;
    InboxOrder m_inboxOrder = InboxOrder::Date;
    SentOrder m_sentOrder = SentOrder::Date;
    QList<int> m_records;
    mutable QHash<int, InboxEntry> m_inbox;
    mutable QHash<int, SentItem> m_sent;
};

QString displayDate(const QDateTime& when);

} // namespace korvex::voicemail
