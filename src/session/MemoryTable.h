#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <initializer_list>
#include <utility>

namespace korvex::session {

// A small in-memory table of text fields with a current row, as the client's lists need: append, locate
// by a column (ignoring case or exactly), read and set fields of the current row, delete. Values longer than
// their field are cut to its size.
class MemoryTable {
public:
    struct Field {
        QByteArray name;
        int size;
    };
    MemoryTable() = default;
    MemoryTable(std::initializer_list<Field> fields) : m_fields(fields) {}

    // Replaces the field definitions and empties the table.
    void setFields(const QList<Field>& fields);
    const QList<Field>& fields() const { return m_fields; }

    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    // Current row index, -1 when the table is empty.
    int recNo() const { return m_current; }
    void first() { m_current = m_rows.isEmpty() ? -1 : 0; }
    void next() {
        if (m_current >= 0 && m_current < recordCount()) ++m_current;
    }
    bool eof() const { return m_current < 0 || m_current >= recordCount(); }
    void setRecNo(int row) { m_current = (row >= 0 && row < recordCount()) ? row : -1; }

    // Appends a row with the given field values (others empty); it becomes the current row.
    void append(std::initializer_list<std::pair<QByteArray, QByteArray>> values);
    void appendRow(QList<QByteArray> valuesInFieldOrder);
    // Moves to the first row whose field equals value; false (current row kept) when there is none.
    bool locate(QByteArrayView field, const QByteArray& value, Qt::CaseSensitivity cs) const;
    bool locate(QByteArrayView field, const QByteArray& value, Qt::CaseSensitivity cs);
    int find(QByteArrayView field, const QByteArray& value, Qt::CaseSensitivity cs) const;

    QByteArray value(QByteArrayView field) const;
    QByteArray valueAt(int row, QByteArrayView field) const;
    void setValue(QByteArrayView field, const QByteArray& value);
    // Deletes the current row; the next row (or the new last one) becomes current.
    void remove();
    void deleteRow(int row);
    void clear();
    QList<QByteArray> columnValues(QByteArrayView field) const;

private:
    // Field names are views: callers name fields with literals, and a QByteArray made from one allocates.
    int column(QByteArrayView field) const;
    // Lookups ignoring case are served by a per-column index (folded value -> first row), built at the first
    // such lookup and kept up to date by appends; deletions drop it. Presence tables of a busy service hold
    // thousands of rows, and every presence command looks its user up. The index stores row + 1, so that one
    // hash operation both finds a free slot (0) and fills it.
    // A key of the index: the folded value and its hash, worked out once. Growing the index re-buckets every
    // key and a lookup compares the keys it probes; with the hash kept in the key neither reads the text,
    // which lives in thousands of scattered small allocations (a cache miss each).
    struct IndexKey {
        QByteArray folded;
        size_t hash;
        friend bool operator==(const IndexKey& a, const IndexKey& b) {
            return a.hash == b.hash && a.folded == b.folded;
        }
        friend size_t qHash(const IndexKey& key, size_t seed) { return key.hash ^ seed; }
    };
    static IndexKey fold(const QByteArray& value);
    void indexAppended(int row) const;
    mutable QHash<int, QHash<IndexKey, int>> m_index;
    QList<Field> m_fields;
    QList<QList<QByteArray>> m_rows;
    int m_current = -1;
};

} // namespace korvex::session
