#pragma once

#include "formats/Dbf.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <memory>
#include <optional>

namespace korvex::formats {

// A dBASE key expression compiled against a table's fields. The grammar is what the program's indexes use:
// field names, integer literals, "+" (joins text, adds numbers), "-" (subtracts numbers), parentheses,
// DTOS(date or date-time field) -> "yyyymmdd", and STR(number, length, decimals) -> the number
// right-justified in length characters ("*" filled when it does not fit). The whole expression must give
// text: a character key of keyLength() bytes. Anything else throws DbfError.
class DbfKeyExpression {
public:
    DbfKeyExpression(const QByteArray& text, const QList<DbfField>& fields);
    ~DbfKeyExpression();
    DbfKeyExpression(const DbfKeyExpression&) = delete;
    DbfKeyExpression& operator=(const DbfKeyExpression&) = delete;

    const QByteArray& text() const { return m_text; }
    int keyLength() const { return m_length; }
    // The key of a raw record (deletion flag first), keyLength() bytes.
    QByteArray evaluate(const QByteArray& record) const;

    struct Node;

private:
    QByteArray m_text;
    std::unique_ptr<Node> m_root;
    int m_length = 0;
};

// How the program uses an index file; neither option is stored in the file.
struct DbfIndexOptions {
    // Keys are folded to upper case before they are stored, and values before they are sought, so the file
    // holds the folded keys (what a dBASE UPPER() expression would give).
    bool caseInsensitive = false;
    // Traversal from the last key to the first. The file stays an ordinary ascending index (dBASE's ".NDX"
    // has no descending flag), so other dBASE tools read and maintain it as usual.
    bool descending = false;
};

struct NdxEntry {
    QByteArray key;
    quint32 record = 0; // dBASE record number, 1-based
};

// A dBASE ".NDX" index file with character keys: 512-byte pages, page 0 the header (root page, page count,
// key length, keys per page, key type 0 = character, key entry size, unique flag, key expression), the others
// B-tree pages (key count, then entries of left page / record number / key; a branch page has one more left
// page than keys and record numbers 0; each branch key is the largest key below it). The whole tree is held
// in memory and every insert and remove writes the pages it changed and the header at once.
class NdxIndex : public DbfTableIndex {
public:
    NdxIndex();
    ~NdxIndex() override;
    NdxIndex(const NdxIndex&) = delete;
    NdxIndex& operator=(const NdxIndex&) = delete;

    // Writes a new index over the table's live records (replacing the file: also how an index is rebuilt) and
    // opens it. Throws DbfError.
    void create(const QString& path, const DbfTable& table, const QByteArray& expression,
                DbfIndexOptions options, bool unique = false);
    // Opens an index of the table; throws DbfError when the file is missing, damaged (sizes, page links, key
    // order, record numbers beyond the table) or its expression does not fit the table's fields.
    void open(const QString& path, const DbfTable& table, DbfIndexOptions options);
    // Reads an index held in memory (no file; insert and remove are refused). Throws DbfError as open does.
    void openBytes(const QByteArray& bytes, const DbfTable& table, DbfIndexOptions options);
    void close();
    bool isOpen() const { return bool(m_expression); }

    QByteArray expression() const;
    int keyLength() const { return m_keyLength; }
    int keysPerPage() const { return m_keysPerPage; }
    bool unique() const { return m_unique; }
    const DbfIndexOptions& options() const { return m_options; }
    int size() const { return m_count; }

    // The key a record gets (the expression's value, folded when case-insensitive).
    QByteArray keyFor(const QByteArray& record) const override;
    // A value to seek with, folded and cut the same way (not padded).
    QByteArray seekValue(const QByteArray& value) const;

    void insert(const QByteArray& key, quint32 record) override;
    // False when the entry is not there.
    bool remove(const QByteArray& key, quint32 record) override;

    // Every entry in traversal order.
    QList<NdxEntry> entries() const;
    QList<quint32> records() const;
    // Records whose key starts with prefix (folded when case-insensitive), in traversal order.
    QList<quint32> seekPrefix(const QByteArray& prefix) const;
    // The first entry at or after value in traversal order: the first key >= value, or when descending the
    // first key <= value (compared over value's length).
    std::optional<NdxEntry> seek(const QByteArray& value) const;

    struct Page;

private:
    void load(const QByteArray& bytes, const DbfTable& table, DbfIndexOptions options);
    QByteArray headerPage() const;
    QByteArray pageBytes(quint32 number) const;
    void writePages(const QList<quint32>& numbers);
    quint32 newPage(bool leaf);

    QString m_path;
    QFile m_file; // open while the index is, for the write-through
    std::unique_ptr<DbfKeyExpression> m_expression;
    DbfIndexOptions m_options;
    bool m_unique = false;
    int m_keyLength = 0;
    int m_entrySize = 0;
    int m_keysPerPage = 0;
    quint32 m_root = 1;
    int m_count = 0;
    std::vector<Page> m_pages; // by page number; [0] stands for the header
};

} // namespace korvex::formats
