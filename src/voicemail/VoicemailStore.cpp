#include "voicemail/VoicemailStore.h"

#include "formats/Dbf.h"
#include "formats/DbfIndex.h"
#include "formats/DbfMdx.h"
#include "net/Clock.h"
#include "platform/AppPaths.h"
#include "voicemail/SentVoicemail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>

namespace korvex::voicemail {

using formats::DbfError;
using formats::DbfField;
using formats::DbfIndexOptions;
using formats::DbfTable;
using formats::MdxIndex;
using formats::MdxTag;
using formats::NdxIndex;

namespace {
// "Integer" columns hold any 32-bit value with its sign.
constexpr int kIntegerWidth = 11;

const QList<DbfField>& inboxFields() {
    static const QList<DbfField> fields = {
        {"N", 'N', kIntegerWidth, 0},
        {"Sender", 'C', 32, 0},
        {"MDate", 'T', 8, 0},
        {"Subject", 'C', 120, 0},
        {"MessLen", 'N', kIntegerWidth, 0},
        {"lofisize", 'N', kIntegerWidth, 0},
        {"hifisize", 'N', kIntegerWidth, 0},
        {"hifilename", 'C', 128, 0},
        {"lofilename", 'C', 128, 0},
        {"DLDate", 'T', 8, 0},
        {"ListenedTo", 'L', 1, 0},
    };
    return fields;
}

const QList<DbfField>& sentFields() {
    static const QList<DbfField> fields = {
        {"SentDate", 'T', 8, 0},
        {"Recipients", 'M', 10, 0},
        {"Subject", 'C', 120, 0},
        {"MessLen", 'N', kIntegerWidth, 0},
        {"lofisize", 'N', kIntegerWidth, 0},
        {"hifisize", 'N', kIntegerWidth, 0},
        {"ToUser", 'C', 32, 0},
        {"lofilename", 'C', 128, 0},
        {"hifilename", 'C', 128, 0},
        {"SentDRev", 'C', 16, 0},
        {"SentTime", 'C', 8, 0},
    };
    return fields;
}

constexpr DbfIndexOptions kCaseInsensitive{true, false};
constexpr DbfIndexOptions kCaseInsensitiveDescending{true, true};

struct IndexSpec {
    const char* file;
    const char* expression;
    DbfIndexOptions options;
};
const IndexSpec kDateIndex{"MDATE.NDX", "DTOS(MDATE)+STR(N,10,0)", kCaseInsensitiveDescending};
const IndexSpec kSenderIndex{"SENDER2.NDX", "SENDER+STR(2147483647-N,10,0)", kCaseInsensitive};
const IndexSpec kSentDateIndex{"SENTDATE.NDX", "SENTDREV", kCaseInsensitive};
const IndexSpec kToUserIndex{"TOUSER.NDX", "TOUSER+SENTDREV", kCaseInsensitive};
// The inbox's production index has the one tag "N": the message number, largest first.
const formats::MdxTagSpec kNumberTag{"N", "N", true, false};

// The user folder is named after the nick; one that could name another folder is refused.
bool safeFolderName(const QByteArray& nick) {
    if (nick.isEmpty() || nick == "." || nick.contains("..")) return false;
    return std::none_of(nick.begin(), nick.end(),
                        [](char c) { return c == '/' || c == '\\' || uchar(c) < 0x20 || uchar(c) == 0x7F; });
}

// An existing file of the folder matched ignoring case; empty when there is none.
QString findFile(const QString& folder, const QString& name) {
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return QDir(folder).filePath(n);
    return {};
}

QString fileIn(const QString& folder, const QString& name) {
    const QString found = findFile(folder, name);
    return found.isEmpty() ? QDir(folder).filePath(name) : found;
}

// A name not used yet in the folder (ignoring case): "<base>.old.<ext>", then "<base>.old2.<ext>", ...
QString unusedName(const QString& folder, const QString& base, const QString& ext) {
    for (int i = 1;; ++i) {
        const QString name =
            base + (i == 1 ? QStringLiteral(".old") : QStringLiteral(".old%1").arg(i)) + "." + ext;
        if (findFile(folder, name).isEmpty()) return QDir(folder).filePath(name);
    }
}

// A stored audio name below a folder, or empty when it would lead anywhere else.
QString audioPath(const QString& folder, const QByteArray& stored) {
    return storedAudioPath(folder, stored);
}

QByteArray yyyymmdd(const QDate& d) {
    return d.toString(QStringLiteral("yyyyMMdd")).toLatin1();
}
// Appends a record filled by fill and posts it (table, memo and indexes); a failure leaves no half record.
// Returns the new record number.
std::optional<int> appendRecord(DbfTable& t, QString* error, const std::function<void(DbfTable&)>& fill) {
    try {
        t.append();
        fill(t);
        t.post();
        return t.recNo() + 1;
    } catch (const DbfError& e) {
        t.cancel();
        if (error) *error = QString::fromStdString(e.what());
        return std::nullopt;
    }
}
} // namespace

struct VoicemailStore::Files {
    QString user, inbox, sent;
    DbfTable inboxTable, sentTable;
    NdxIndex byDate, bySender, bySentDate, byToUser;
    MdxIndex inboxProduction;
    MdxTag* byNumber = nullptr; // the tag "N" of inboxProduction

    void openTable(DbfTable& table, const QString& name, const QList<DbfField>& fields,
                   bool productionIndex = false) {
        const QString path = fileIn(user, name);
        if (!QFileInfo::exists(path)) DbfTable::create(path, fields, productionIndex);
        table.open(path);
        // A table of another layout would be written at the wrong places.
        for (const DbfField& f : fields) {
            const int i = table.fieldIndex(f.name);
            if (i < 0 || table.fields()[i].type != f.type || table.fields()[i].length < f.length)
                throw DbfError(QStringLiteral("%1 has no field %2 of the expected type")
                                   .arg(QFileInfo(path).fileName(), QString::fromLatin1(f.name))
                                   .toStdString());
        }
    }

    // Opens the index, or rebuilds it from the table when it is missing, damaged or out of step.
    void openIndex(NdxIndex& index, DbfTable& table, const IndexSpec& spec) {
        const QString path = fileIn(user, QString::fromLatin1(spec.file));
        bool usable = false;
        if (QFileInfo::exists(path)) {
            try {
                index.open(path, table, spec.options);
                usable = index.expression().compare(spec.expression, Qt::CaseInsensitive) == 0 &&
                         index.size() == table.liveRecords().size();
                // Every entry must still name a live record under that record's key (a table changed by
                // another program without its index is caught here).
                const QList<formats::NdxEntry> entries =
                    usable ? index.entries() : QList<formats::NdxEntry>();
                for (const formats::NdxEntry& e : entries) {
                    const QByteArray record = table.rawRecord(int(e.record));
                    if (record.startsWith('*') || index.keyFor(record) != e.key) {
                        usable = false;
                        break;
                    }
                }
            } catch (const DbfError&) {
                usable = false;
            }
        }
        if (!usable) index.create(path, table, spec.expression, spec.options);
        table.attachIndex(&index);
    }

    // The same for the inbox's production index: opened when its tag "N" is there as it should be and holds
    // every live record under its number, else written anew from the table. The table's header then says
    // the index is there (a table made before it had no such index gets the flag now).
    void openNumberTag(DbfTable& table) {
        const QString path = MdxIndex::pathFor(table.path());
        bool usable = false;
        if (QFileInfo::exists(path)) {
            try {
                inboxProduction.open(path, table);
                const MdxTag* tag = inboxProduction.tag(kNumberTag.name);
                usable = tag && tag->keyType() == 'N' && tag->descending() && !tag->unique() &&
                         tag->expression().compare(kNumberTag.expression, Qt::CaseInsensitive) == 0 &&
                         tag->size() == table.liveRecords().size();
                const QList<formats::MdxEntry> entries = usable ? tag->entries() : QList<formats::MdxEntry>();
                for (const formats::MdxEntry& e : entries) {
                    const QByteArray record = table.rawRecord(int(e.record));
                    if (record.startsWith('*') || tag->keyFor(record) != e.key) {
                        usable = false;
                        break;
                    }
                }
            } catch (const DbfError&) {
                usable = false;
            }
        }
        if (!usable) inboxProduction.create(path, table, {kNumberTag});
        byNumber = inboxProduction.tag(kNumberTag.name);
        table.setProductionIndex(true);
        table.attachIndex(byNumber);
    }
};

VoicemailStore::VoicemailStore() = default;
VoicemailStore::~VoicemailStore() = default;

void VoicemailStore::close() {
    m_files.reset();
}

bool VoicemailStore::isOpen() const {
    return bool(m_files);
}

QString VoicemailStore::userFolder() const {
    return m_files ? m_files->user : QString();
}
QString VoicemailStore::inboxFolder() const {
    return m_files ? m_files->inbox : QString();
}
QString VoicemailStore::sentFolder() const {
    return m_files ? m_files->sent : QString();
}

bool VoicemailStore::open(const QString& appDir, const QByteArray& ownNick, QString* error) {
    close();
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!safeFolderName(ownNick)) return fail(QStringLiteral("The user name cannot name a folder."));
    auto files = std::make_unique<Files>();
    files->user = QDir::cleanPath(
        platform::AppPaths::pathIn(appDir, QStringLiteral("Data/mail/") + QString::fromLatin1(ownNick)));
    files->inbox = QDir::cleanPath(platform::AppPaths::pathIn(files->user, QStringLiteral("inbox")));
    files->sent = QDir::cleanPath(platform::AppPaths::pathIn(files->user, QStringLiteral("sent")));
    for (const QString& folder : {files->user, files->inbox, files->sent})
        if (!QDir().mkpath(folder)) return fail(QStringLiteral("Cannot create the folder %1.").arg(folder));

    // An older layout kept the sent items with "SENDER.NDX" and had no "SENDER2.NDX": its sent items table is
    // moved aside (with its memo and that index) so a new one is made, and nothing is deleted. A missing
    // "SENDER2.NDX" alone is only rebuilt below.
    const QString oldIndex = findFile(files->user, QStringLiteral("SENDER.NDX"));
    if (!oldIndex.isEmpty() && findFile(files->user, QStringLiteral("SENDER2.NDX")).isEmpty()) {
        const QString oldTable = findFile(files->user, QStringLiteral("SentBox.dbf"));
        if (!oldTable.isEmpty()) {
            const QString memo = findFile(files->user, QStringLiteral("SentBox.dbt"));
            const QString movedTable =
                unusedName(files->user, QStringLiteral("SentBox"), QStringLiteral("dbf"));
            if (!QFile::rename(oldTable, movedTable))
                return fail(QStringLiteral("Cannot move the old sent items aside."));
            if (!memo.isEmpty()) {
                QString movedMemo = movedTable;
                movedMemo.chop(3);
                if (!QFile::rename(memo, movedMemo + "dbt"))
                    return fail(QStringLiteral("Cannot move the old sent items aside."));
            }
        }
        if (!QFile::rename(oldIndex,
                           unusedName(files->user, QStringLiteral("SENDER"), QStringLiteral("NDX"))))
            return fail(QStringLiteral("Cannot move the old sent items index aside."));
    }

    try {
        files->openTable(files->inboxTable, QStringLiteral("inbox.dbf"), inboxFields(), true);
        files->openNumberTag(files->inboxTable);
        files->openIndex(files->byDate, files->inboxTable, kDateIndex);
        files->openIndex(files->bySender, files->inboxTable, kSenderIndex);
        files->openTable(files->sentTable, QStringLiteral("SentBox.dbf"), sentFields());
        files->openIndex(files->bySentDate, files->sentTable, kSentDateIndex);
        files->openIndex(files->byToUser, files->sentTable, kToUserIndex);
    } catch (const DbfError& e) {
        return fail(QString::fromStdString(e.what()));
    }
    m_files = std::move(files);
    return true;
}

// ---------------------------------------------------------------- inbox

QList<int> VoicemailStore::inboxRecords(InboxOrder order) const {
    if (!m_files) return {};
    QList<int> out;
    switch (order) {
    case InboxOrder::Number:
        for (quint32 rec : m_files->byNumber->records())
            out.append(int(rec));
        return out;
    case InboxOrder::Date:
        for (quint32 rec : m_files->byDate.records())
            out.append(int(rec));
        return out;
    case InboxOrder::Sender:
        for (quint32 rec : m_files->bySender.records())
            out.append(int(rec));
        return out;
    }
    return out;
}

InboxEntry VoicemailStore::inboxEntry(int recNo) const {
    InboxEntry e;
    if (!m_files) return e;
    DbfTable& t = m_files->inboxTable;
    if (!t.go(recNo) || t.isDeleted()) return e;
    e.n = qint32(t.intValue("N").value_or(0));
    e.sender = t.fieldValue("Sender");
    e.messageDate = t.dateTimeValue("MDate");
    e.subject = t.fieldValue("Subject");
    e.lengthSeconds = qint32(t.intValue("MessLen").value_or(0));
    e.lowSize = qint32(t.intValue("lofisize").value_or(0));
    e.highSize = qint32(t.intValue("hifisize").value_or(0));
    e.lowFile = t.fieldValue("lofilename");
    e.highFile = t.fieldValue("hifilename");
    e.downloaded = t.dateTimeValue("DLDate");
    e.listenedTo = t.boolValue("ListenedTo").value_or(false);
    return e;
}

std::optional<int> VoicemailStore::findInbox(qint32 n) const {
    if (!m_files) return std::nullopt;
    const MdxTag& tag = *m_files->byNumber;
    const QList<quint32> found = tag.find(tag.seekKey(QByteArray::number(n)));
    if (found.isEmpty()) return std::nullopt;
    return int(found.first());
}

QList<int> VoicemailStore::inboxBySender(const QByteArray& sender) const {
    if (!m_files) return {};
    // The key starts with the sender padded to the column, so "bob" does not also find "bobby".
    const QByteArray prefix = sender.left(32).leftJustified(32, ' ');
    QList<int> out;
    for (quint32 rec : m_files->bySender.seekPrefix(prefix))
        out.append(int(rec));
    return out;
}

std::optional<int> VoicemailStore::addInbox(const InboxEntry& entry, QString* error) {
    if (!m_files) {
        if (error) *error = QStringLiteral("The voicemail store is not open.");
        return std::nullopt;
    }
    return appendRecord(m_files->inboxTable, error, [&entry](DbfTable& t) {
        t.setIntValue("N", entry.n);
        t.setFieldValue("Sender", entry.sender);
        t.setDateTimeValue("MDate", entry.messageDate);
        t.setFieldValue("Subject", entry.subject);
        t.setIntValue("MessLen", entry.lengthSeconds);
        t.setIntValue("lofisize", entry.lowSize);
        t.setIntValue("hifisize", entry.highSize);
        t.setFieldValue("hifilename", entry.highFile);
        t.setFieldValue("lofilename", entry.lowFile);
        t.setDateTimeValue("DLDate", entry.downloaded);
        t.setBoolValue("ListenedTo", entry.listenedTo);
    });
}

bool VoicemailStore::setListenedTo(int recNo, QString* error) {
    DbfTable* t = m_files ? &m_files->inboxTable : nullptr;
    if (!t || !t->go(recNo) || t->isDeleted()) {
        if (error) *error = QStringLiteral("No such message.");
        return false;
    }
    try {
        t->setBoolValue("ListenedTo", true);
        t->post();
        return true;
    } catch (const DbfError& e) {
        t->cancel();
        if (error) *error = QString::fromStdString(e.what());
        return false;
    }
}

namespace {
// Deletes the current record, and first its audio files when asked; a file that cannot be removed keeps the
// record, so no entry is lost while its audio stays.
bool removeRecord(DbfTable& t, int recNo, const QString& folder, bool deleteAudio, QString* error) {
    if (!t.go(recNo) || t.isDeleted()) {
        if (error) *error = QStringLiteral("No such message.");
        return false;
    }
    if (deleteAudio) {
        for (const QByteArray& stored : {t.fieldValue("lofilename"), t.fieldValue("hifilename")}) {
            const QString path = audioPath(folder, stored);
            if (path.isEmpty() || !QFileInfo::exists(path)) continue;
            if (!QFile::remove(path)) {
                if (error) *error = QStringLiteral("Cannot delete %1.").arg(path);
                return false;
            }
        }
    }
    try {
        t.deleteRecord();
        return true;
    } catch (const DbfError& e) {
        if (error) *error = QString::fromStdString(e.what());
        return false;
    }
}
} // namespace

bool VoicemailStore::removeInbox(int recNo, bool deleteAudio, QString* error) {
    if (!m_files) {
        if (error) *error = QStringLiteral("The voicemail store is not open.");
        return false;
    }
    return removeRecord(m_files->inboxTable, recNo, m_files->inbox, deleteAudio, error);
}

// ---------------------------------------------------------------- sent items

QList<int> VoicemailStore::sentRecords(SentOrder order) const {
    if (!m_files) return {};
    const NdxIndex& index = order == SentOrder::Date ? m_files->bySentDate : m_files->byToUser;
    QList<int> out;
    for (quint32 rec : index.records())
        out.append(int(rec));
    return out;
}

SentItem VoicemailStore::sentItem(int recNo) const {
    SentItem s;
    if (!m_files) return s;
    DbfTable& t = m_files->sentTable;
    if (!t.go(recNo) || t.isDeleted()) return s;
    s.sentDate = t.dateTimeValue("SentDate");
    s.recipients = t.memoValue("Recipients");
    s.subject = t.fieldValue("Subject");
    s.lengthSeconds = qint32(t.intValue("MessLen").value_or(0));
    s.lowSize = qint32(t.intValue("lofisize").value_or(0));
    s.highSize = qint32(t.intValue("hifisize").value_or(0));
    s.toUser = t.fieldValue("ToUser");
    s.lowFile = t.fieldValue("lofilename");
    s.highFile = t.fieldValue("hifilename");
    s.sentDRev = t.fieldValue("SentDRev");
    s.sentTime = t.fieldValue("SentTime");
    return s;
}

std::optional<int> VoicemailStore::addSent(SentItem item, QString* error) {
    if (!m_files) {
        if (error) *error = QStringLiteral("The voicemail store is not open.");
        return std::nullopt;
    }
    const QDateTime now = net::Clock::currentDateTime();
    if (!item.sentDate.isValid()) item.sentDate = now;
    // "hhmmss" and hundredths of a second: the column holds eight characters, so of the three millisecond
    // digits the first two are kept, and later times always give larger numbers (a cut "hhmmsszzz" would
    // make 50 ms larger than 120 ms).
    if (item.sentTime.trimmed().isEmpty())
        item.sentTime = now.time().toString(QStringLiteral("hhmmss")).toLatin1() +
                        QByteArray::number(now.time().msec() / 10).rightJustified(2, '0');
    item.sentTime = item.sentTime.left(8);
    // Ascending order of the key is newest first: 99999999 - date, then 99999999 - time.
    bool timeOk = false;
    const qint64 time = item.sentTime.trimmed().toLongLong(&timeOk);
    item.sentDRev = QByteArray::number(99999999 - yyyymmdd(item.sentDate.date()).toLongLong()) +
                    QByteArray::number(99999999 - (timeOk ? time : 0));
    return appendRecord(m_files->sentTable, error, [&item](DbfTable& t) {
        t.setDateTimeValue("SentDate", item.sentDate);
        t.setMemoValue("Recipients", item.recipients);
        t.setFieldValue("Subject", item.subject);
        t.setIntValue("MessLen", item.lengthSeconds);
        t.setIntValue("lofisize", item.lowSize);
        t.setIntValue("hifisize", item.highSize);
        t.setFieldValue("ToUser", item.toUser);
        t.setFieldValue("lofilename", item.lowFile);
        t.setFieldValue("hifilename", item.highFile);
        t.setFieldValue("SentDRev", item.sentDRev);
        t.setFieldValue("SentTime", item.sentTime);
    });
}

bool VoicemailStore::removeSent(int recNo, bool deleteAudio, QString* error) {
    if (!m_files) {
        if (error) *error = QStringLiteral("The voicemail store is not open.");
        return false;
    }
    return removeRecord(m_files->sentTable, recNo, m_files->sent, deleteAudio, error);
}

QString formatMessageLength(std::optional<qint32> seconds) {
    if (!seconds || *seconds < 0) return {};
    return QString::asprintf("%2.2d:%2.2d", *seconds / 60, *seconds % 60);
}

} // namespace korvex::voicemail
