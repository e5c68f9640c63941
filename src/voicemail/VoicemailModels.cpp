/*
 * Provides the Qt table models for the voicemail window's three lists. ServerListModel reads
 * VoicemailList's rows directly, resets whenever the list emits changed(), asks the store whether
 * a message is already in the inbox, and hands sorting back to the list. StoreTableModel shows
 * either the store's inbox or its sent items. It keeps the record numbers the store returns in the
 * chosen order and fetches each entry only when a cell first needs it, caching entries until the
 * next reload. Reload runs once at construction and again after each accepted sort.
 */
#include "voicemail/VoicemailModels.h"

#include "session/ClientContext.h"
#include "voicemail/VoicemailList.h"

#include <QFont>
#include <QLocale>

namespace korvex::voicemail {

using session::fromAnsi;

QString displayDate(const QDateTime& when) {
    // An invalid date shows as an empty cell; a valid one uses the current locale's short format.
    return when.isValid() ? QLocale().toString(when, QLocale::ShortFormat) : QString();
}

ServerListModel::ServerListModel(VoicemailList& list, const VoicemailStore& store, QObject* parent)
    : QAbstractTableModel(parent), m_list(list), m_store(store) {
    // Any list change, even a single row's status, resets the whole model, so views re-read every
    // cell.
    connect(&m_list, &VoicemailList::changed, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int ServerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_list.count();
}

int ServerListModel::columnCount(const QModelIndex& parent) const {
    // The seven columns follow VoicemailList::Column's order, which lets sort() convert a column
    // index directly.
    return parent.isValid() ? 0 : 7;
}

qint32 ServerListModel::numberAt(int row) const {
    // A row outside the list gives 0.
    return row >= 0 && row < m_list.count() ? m_list.rows()[row].n : 0;
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
    // Only display text is provided.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_list.count()) return {};
    const ServerMessage& m = m_list.rows()[index.row()];
    switch (index.column()) {
    case 0:
        return fromAnsi(m.sender);
    case 1:
        return displayDate(m.messageDate);
    case 2:
        return formatMessageLength(m.lengthSeconds);
    case 3:
        return fromAnsi(m.subject);
    case 4:
        return m.lowSize;
    case 5:
        return m.highSize;
    case 6:
        return VoicemailList::statusText(
            m, [this](qint32 n) { return m_store.isOpen() && m_store.findInbox(n).has_value(); });
    }
    return {};
}

QVariant ServerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const titles[] = {"From",      "Message Date", "Length", "Subject",
                                         "LoFi Size", "HiFi Size",    "Status"};
    return section >= 0 && section < 7 ? QString::fromLatin1(titles[section]) : QVariant();
}

void ServerListModel::sort(int column, Qt::SortOrder order) {
    // The index maps onto Column by position: 0 is Sender, 6 is Status.
    if (column < 0 || column > 6) return;
    m_list.sort(VoicemailList::Column(column), order == Qt::AscendingOrder);
}

StoreTableModel::StoreTableModel(Kind kind, const VoicemailStore& store, QObject* parent)
    : QAbstractTableModel(parent), m_kind(kind), m_store(store) {
    reload();
}

void StoreTableModel::reload() {
    beginResetModel();
    // The cached entries are keyed by record number and are dropped together with the record list,
    // so none of them outlives a reload.
    m_inbox.clear();
    m_sent.clear();
    // A closed store shows an empty table instead of asking it for records.
    if (!m_store.isOpen())
        m_records.clear();
    else
        m_records =
            m_kind == Kind::Inbox ? m_store.inboxRecords(m_inboxOrder) : m_store.sentRecords(m_sentOrder);
    endResetModel();
}

int StoreTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_records.size());
}

int StoreTableModel::columnCount(const QModelIndex& parent) const {
    // The inbox has five columns; sent items have four, with no download date.
    return parent.isValid() ? 0 : (m_kind == Kind::Inbox ? 5 : 4);
}

const InboxEntry& StoreTableModel::inboxAt(int row) const {
    const int recNo = recordAt(row);
    auto it = m_inbox.find(recNo);
    // The first read of a row loads its entry from the store; later cells of that row use the
    // cached copy until reload().
    if (it == m_inbox.end()) it = m_inbox.insert(recNo, m_store.inboxEntry(recNo));
    return *it;
}

const SentItem& StoreTableModel::sentAt(int row) const {
    const int recNo = recordAt(row);
    auto it = m_sent.find(recNo);
    if (it == m_sent.end()) it = m_sent.insert(recNo, m_store.sentItem(recNo));
    return *it;
}

QVariant StoreTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_records.size()) return {};
    if (m_kind == Kind::Inbox) {
        const InboxEntry& e = inboxAt(index.row());
        // Unheard inbox messages are bold in every column.
        if (role == Qt::FontRole && !e.listenedTo) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
        case 0:
            return fromAnsi(e.sender);
        case 1:
            return displayDate(e.messageDate);
        case 2:
            return formatMessageLength(e.lengthSeconds);
        case 3:
            return fromAnsi(e.subject);
        case 4:
            return displayDate(e.downloaded);
        }
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    const SentItem& s = sentAt(index.row());
    switch (index.column()) {
    case 0:
        // Every recipient, not only the first one (ToUser, which the column sorts by).
        return fromAnsi(s.recipients.isEmpty() ? s.toUser : s.recipients)
            .split(',')
            .join(QStringLiteral(", "));
    // The sent table's column 1 is the sent date; its value comes from the sent item.
    case 1:
        return displayDate(s.sentDate);
    case 2:
        return formatMessageLength(s.lengthSeconds);
    case 3:
        return fromAnsi(s.subject);
    }
    return {};
}

QVariant StoreTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const inbox[] = {"From", "Message Date", "Length", "Subject", "Download Date"};
    static const char* const sent[] = {"Recipient", "Sent Date", "Length", "Subject"};
    // The bound is taken from columnCount(), so the four-entry sent array is never read past its
    // end.
    if (section < 0 || section >= columnCount()) return {};
    return QString::fromLatin1(m_kind == Kind::Inbox ? inbox[section] : sent[section]);
}

void StoreTableModel::sort(int column, Qt::SortOrder order) {
    // Only ascending sorts on the first two columns are accepted; any other header click leaves
    // the order as it is.
    if (order != Qt::AscendingOrder) return;
    if (m_kind == Kind::Inbox) {
        if (column == 0)
            m_inboxOrder = InboxOrder::Sender;
        else if (column == 1)
            m_inboxOrder = InboxOrder::Date;
        else
            return;
    } else {
        if (column == 0)
            m_sentOrder = SentOrder::Recipient;
        else if (column == 1)
            m_sentOrder = SentOrder::Date;
        else
            return;
    }
    // The new order takes effect by reloading the record numbers from the store.
    reload();
}

} // namespace korvex::voicemail
