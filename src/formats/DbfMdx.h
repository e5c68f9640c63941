#pragma once

#include "formats/Dbf.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace korvex::formats {

class DbfKeyExpression;
class MdxIndex;

// What a tag of a production index is made of.
struct MdxTagSpec {
    QByteArray name;       // at most 10 characters
    QByteArray expression; // one numeric field (a numeric tag), or a character key expression
    bool descending = false;
    bool unique = false;
};

struct MdxEntry {
    QByteArray key; // as the file stores it: a 12-byte numeric key, or the character key
    quint32 record = 0;
};

// One tag of a production index. A tag whose expression is a single 'N' or 'F' field has numeric keys in
// dBASE IV's 12-byte form (numericKey()) and sorts by value; any other expression gives character keys that
// sort by their bytes. A descending tag holds its keys from the largest down, in the file too, so every
// reader walking the tree gets that order. Equal keys keep the order of their record numbers.
class MdxTag : public DbfTableIndex {
public:
    ~MdxTag() override;
    MdxTag(const MdxTag&) = delete;
    MdxTag& operator=(const MdxTag&) = delete;

    const QByteArray& name() const { return m_name; }
    const QByteArray& expression() const { return m_expressionText; }
    char keyType() const { return m_numeric ? 'N' : 'C'; }
    int keyLength() const { return m_keyLength; }
    bool descending() const { return m_descending; }
    bool unique() const { return m_unique; }
    int size() const { return int(m_items.size()); }

    QByteArray keyFor(const QByteArray& record) const override;
    // The key of a value: a number's text ("42", "-1.5") for a numeric tag, else the text cut or padded to
    // the key length.
    QByteArray seekKey(const QByteArray& value) const;
    // Each insert and remove writes the blocks it changed at once (see MdxIndex).
    void insert(const QByteArray& key, quint32 record) override;
    bool remove(const QByteArray& key, quint32 record) override;

    // Every entry in the tag's order.
    QList<MdxEntry> entries() const;
    QList<quint32> records() const;
    // The records whose key equals key, in the tag's order.
    QList<quint32> find(const QByteArray& key) const;
    // The first entry at or after key in the tag's order (for a descending tag: the first key <= key).
    std::optional<MdxEntry> seek(const QByteArray& key) const;

    // dBASE IV's numeric key of a number written in decimal ("-12.50"): the count of digits before the
    // decimal point + 52, then the count of digits given (times 4) + 1 with 0x80 for a negative number, then
    // up to 20 digits, two to a byte, high nibble first. Text that is not a number gives the key of 0; a
    // number below 1e-52 too, and one of more than 203 digits before the point the largest key.
    static QByteArray numericKey(const QByteArray& numberText);
    // The value of a numeric key; nullopt when the bytes are not one.
    static std::optional<double> numericKeyValue(const QByteArray& key);

    struct Item {
        QByteArray key;
        double number = 0; // a numeric key's value
        quint32 record = 0;
    };

private:
    friend class MdxIndex;
    MdxTag(MdxIndex* file, const MdxTagSpec& spec, const QList<DbfField>& fields);
    bool before(const Item& a, const Item& b) const;
    Item item(const QByteArray& key, quint32 record) const;
    // The leaf holding the item at pos (for an insert: the leaf it joins) and where that leaf's items start.
    size_t leafAt(size_t pos, size_t* start) const;
    QByteArray leafBlock(size_t leaf, size_t start) const;
    QByteArray headerBlock() const;
    // Lays the branch levels over the leaves anew (reusing the blocks they had), then writes them, the
    // given leaves and the tag header.
    void writeChanges(const std::vector<size_t>& leaves);

    struct Leaf {
        quint32 page = 0;
        size_t count = 0;
    };

    MdxIndex* m_file;
    QByteArray m_name, m_expressionText;
    bool m_descending = false, m_unique = false;
    bool m_numeric = false;
    bool m_fieldKey = false;                  // the expression is one field
    int m_fieldOffset = 0, m_fieldLength = 0; // of a numeric tag's field
    std::unique_ptr<DbfKeyExpression> m_expression;
    int m_keyLength = 0;
    std::vector<Item> m_items; // in the tag's order
    int m_entrySize = 0, m_perBlock = 0;
    quint32 m_headerPage = 0, m_root = 0;
    std::vector<Leaf> m_leaves;          // in order; their counts add up to m_items.size()
    std::vector<quint32> m_branchBlocks; // the blocks the branch levels use
};

// A dBASE IV production index (".mdx", same base name as its table): 512-byte pages in blocks of two. Pages
// 0-3 hold the file header (block size, production flag, tag count, page count) and the table of up to 47
// tags (name, key format, key type, the page of the tag's header); each tag has a header block (root page,
// key type, key length, keys per block, key entry size, unique flag, expression) and a B-tree of blocks: the
// key count, then entries of a 4-byte number and the key, the number being the record in a leaf and the child
// block in a branch; a branch has one more child, in the number after its last entry, and each branch key is
// the last key below it.
// All tags are held in memory. A change writes the leaf it changed (two after a split), the tag's branch
// blocks (laid anew over the leaves: a few blocks for ten thousand keys), the tag header and, when the file
// grew, the file header; a leaf emptied by deletes goes to the free blocks, which new blocks use first.
class MdxIndex {
public:
    MdxIndex();
    ~MdxIndex();
    MdxIndex(const MdxIndex&) = delete;
    MdxIndex& operator=(const MdxIndex&) = delete;

    // The production index of a table: an existing ".mdx" matched ignoring case, else "<base>.mdx".
    static QString pathFor(const QString& tablePath);

    // Writes a new index with the tags over the table's live records (replacing the file: also how it is
    // rebuilt) and opens it. Throws DbfError.
    void create(const QString& path, const DbfTable& table, const QList<MdxTagSpec>& tags);
    // Opens the production index of the table; throws DbfError when the file is missing or damaged (sizes,
    // block links, key order, keys that are not of their type, record numbers beyond the table) or a tag's
    // expression does not fit the table's fields.
    void open(const QString& path, const DbfTable& table);
    // Reads an index held in memory (no file; insert and remove are refused). Throws DbfError as open does.
    void openBytes(const QByteArray& bytes, const DbfTable& table);
    void close();
    bool isOpen() const { return !m_tags.empty(); }
    QString path() const { return m_path; }

    QList<QByteArray> tagNames() const;
    // The tag of that name (ignoring case); nullptr when there is none.
    MdxTag* tag(const QByteArray& name) const;

private:
    friend class MdxTag;
    void load(const QByteArray& bytes, const DbfTable& table);
    quint32 allocateBlock();
    void freeBlock(quint32 page) { m_freeBlocks.push_back(page); }
    void writeBlock(quint32 page, const QByteArray& block);
    QByteArray headerBlocks() const;

    QString m_path;
    QFile m_file;                  // open while the index is, for the write-through
    QByteArray* m_image = nullptr; // while create lays the file out in memory
    bool m_inMemory = false;
    quint32 m_pages = 0;  // the file's size in pages
    bool m_grown = false; // since the file header was last written
    std::vector<quint32> m_freeBlocks;
    QByteArray m_tableName;
    QByteArray m_created; // YYMMDD bytes of the file's creation
    std::vector<std::unique_ptr<MdxTag>> m_tags;
};

} // namespace korvex::formats
