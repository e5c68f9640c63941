#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

namespace korvex::formats {

class DbfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An index the table keeps up to date: post and deleteRecord hand it the keys of the records they change.
// Implemented by the ".NDX" files and the tags of the production index (".mdx").
class DbfTableIndex {
public:
    virtual ~DbfTableIndex() = default;
    // The key a record gets.
    virtual QByteArray keyFor(const QByteArray& record) const = 0;
    virtual void insert(const QByteArray& key, quint32 record) = 0;
    // False when the entry is not there.
    virtual bool remove(const QByteArray& key, quint32 record) = 0;
};

// One column of a dBASE table. Types and their cells:
//   'C' character, blank padded;  'N' numeric, right-justified ASCII digits ("integer" columns are N 11.0);
//   'L' logical, one of "TtYy" / "FfNn", blank for no value;  'D' date, "yyyymmdd";
//   'M' memo, the number of the first 512-byte block in the memo file as right-justified ASCII, blank for
//   none; 'T' date-time, 8 binary bytes: the Julian day number then the milliseconds since midnight, both
//   32-bit
//       little-endian (the date-time column of the xBase family; dBASE IV has none, and this is the one that
//       common readers decode). Eight blanks or day 0 mean no value. DTOS() of such a column is its date
//       part.
struct DbfField {
    QByteArray name; // at most 10 characters
    char type = 'C';
    int length = 0;
    int decimals = 0;
};

// A dBASE IV table file kept in memory while open. Every change is written through at once: post() writes the
// current record (a new one or an edit of an existing one) and the header, deleteRecord() writes the deletion
// flag, setMemoValue() appends to the memo file, and the indexes attached with attachIndex() get their keys
// inserted and removed in the same calls, so table, memo and indexes are consistent after each call.
// A table with a memo column has version byte 0x8B and a dBASE IV memo file (".dbt", same base name).
class DbfTable {
public:
    DbfTable() = default;
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;

    // Writes an empty table with the given fields (and its empty memo file when a field is 'M');
    // productionIndex sets the header flag that says a ".mdx" of the same base name belongs to the table.
    // Throws DbfError when it cannot.
    static void create(const QString& path, const QList<DbfField>& fields, bool productionIndex = false);
    // The memo file that belongs to a table: an existing ".dbt" matched ignoring case, else "<base>.dbt".
    static QString memoPathFor(const QString& tablePath);

    // Opens the file; throws DbfError for a missing file or a header that is not a dBASE table.
    void open(const QString& path);
    // Parses a table held in memory (no file; post is refused). Throws DbfError as open does.
    void openBytes(const QByteArray& bytes, const QByteArray& memoBytes = {});
    void close();
    bool isOpen() const { return m_open; }
    QString path() const { return m_path; }

    const QList<DbfField>& fields() const { return m_fields; }
    int fieldIndex(const QByteArray& name) const;
    int fieldOffset(int index) const { return m_offsets[index]; }
    int recordCount() const { return int(m_records.size()); }
    bool hasProductionIndex() const { return m_productionIndex; }
    // Sets or clears the header flag of the production index in the file at once.
    void setProductionIndex(bool present);

    // Navigation over the records in file order (deleted records included, as flagged).
    void first() { m_recNo = 0; }
    void next() {
        if (m_recNo < recordCount()) ++m_recNo;
    }
    bool eof() const { return m_recNo >= recordCount(); }
    int recNo() const { return m_recNo; }
    // Moves to a record by its dBASE number (1-based); false when there is none.
    bool go(int dbaseRecNo);
    bool isDeleted() const;
    // The raw record (deletion flag first) of a dBASE record number; empty when out of range.
    QByteArray rawRecord(int dbaseRecNo) const;
    // dBASE numbers of the records not flagged deleted, in file order.
    QList<int> liveRecords() const;

    // Value of a field of the current record, trailing blanks removed; empty at Eof or for an unknown field.
    QByteArray fieldValue(const QByteArray& fieldName) const;
    // Moves to the first live record whose trimmed field equals value; false (position unchanged) when none
    // does.
    bool locate(const QByteArray& fieldName, const QByteArray& value, Qt::CaseSensitivity cs);

    // Typed values of the current record; no value (blank cell, Eof, unknown field, unreadable cell) gives
    // nullopt / a null date / an empty memo.
    std::optional<qint64> intValue(const QByteArray& fieldName) const;
    std::optional<bool> boolValue(const QByteArray& fieldName) const;
    QDate dateValue(const QByteArray& fieldName) const; // 'D', or the date part of 'T'
    QDateTime dateTimeValue(const QByteArray& fieldName) const;
    QByteArray memoValue(const QByteArray& fieldName) const;

    // Starts a new blank record at the end; it becomes the current record and is written by post.
    void append();
    // Set a field of the current record; they throw DbfError for an unknown field, a field of another type,
    // or a value that does not fit (a number wider than the column).
    void setFieldValue(const QByteArray& fieldName, const QByteArray& value); // cut to the field length
    void setIntValue(const QByteArray& fieldName, std::optional<qint64> value);
    void setBoolValue(const QByteArray& fieldName, std::optional<bool> value);
    void setDateValue(const QByteArray& fieldName, const QDate& value);
    void setDateTimeValue(const QByteArray& fieldName, const QDateTime& value);
    // Writes the text to the memo file at once (new blocks at its end) and points the cell at it.
    void setMemoValue(const QByteArray& fieldName, const QByteArray& text);
    // Writes the current record and the header to the file, and updates the attached indexes.
    void post();
    // Drops the changes not posted yet: a new record goes, an edited one is as the file has it.
    void cancel();
    // Flags the current record deleted ('*') in the file and removes its keys from the attached indexes.
    void deleteRecord();

    // Indexes kept up to date by post and deleteRecord (not owned; detached by close).
    void attachIndex(DbfTableIndex* index);
    void detachIndexes() { m_indexes.clear(); }

private:
    void parse(const QByteArray& bytes);
    QByteArray header() const;
    const DbfField& typedField(const QByteArray& name, char type1, char type2, int* index) const;
    QByteArray cell(int index) const;
    void setCell(int index, const QByteArray& value);
    void writeFile(qint64 at, const QByteArray& bytes, bool endOfData);

    QString m_path;
    QString m_memoPath;
    bool m_open = false;
    quint8 m_version = 0x03;
    bool m_productionIndex = false;
    QList<DbfField> m_fields;
    QList<int> m_offsets; // of each field inside the record, after the deletion flag
    int m_recordSize = 1;
    int m_headerSize = 0;
    QList<QByteArray> m_records; // raw records, deletion flag included
    int m_recNo = 0;
    // The current record as the file has it, kept from its first change until post, so the indexes can drop
    // the old keys; m_editedRecNo is -1 when nothing is pending, m_appended when the record is new.
    int m_editedRecNo = -1;
    bool m_appended = false;
    QByteArray m_beforeEdit;
    QByteArray m_memo; // the whole memo file
    QList<DbfTableIndex*> m_indexes;
};

} // namespace korvex::formats
