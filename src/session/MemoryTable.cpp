#include "session/MemoryTable.h"

namespace korvex::session {

void MemoryTable::setFields(const QList<Field>& fields) {
    m_fields = fields;
    clear();
}

int MemoryTable::column(QByteArrayView field) const {
    // Callers nearly always spell the field as declared.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name == field) return i;
    for (int i = 0; i < m_fields.size(); ++i)
        if (QByteArrayView(m_fields[i].name).compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

MemoryTable::IndexKey MemoryTable::fold(const QByteArray& value) {
    // Broader than or equal to what compare(CaseInsensitive) treats as equal (ASCII and Latin-1 letters); a
    // candidate is always checked with compare itself.
    auto upper = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
    };
    qsizetype i = 0;
    while (i < value.size() && !upper(static_cast<unsigned char>(value[i])))
        ++i;
    if (i == value.size()) return {value, qHash(value)}; // already folded: shared, no copy
    QByteArray f = value;
    for (; i < f.size(); ++i)
        if (upper(static_cast<unsigned char>(f[i]))) f[i] = char(f[i] + 32);
    return {f, qHash(f)};
}

void MemoryTable::indexAppended(int row) const {
    for (auto it = m_index.begin(); it != m_index.end(); ++it) {
        int& slot = (*it)[fold(m_rows[row][it.key()])];
        if (slot == 0) slot = row + 1; // an earlier row with the same key keeps it
    }
}

void MemoryTable::appendRow(QList<QByteArray> values) {
    // The values become the row itself: no second list, and values that fit their field are not copied.
    values.resize(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        if (values[i].size() > m_fields[i].size) values[i].truncate(m_fields[i].size);
    m_rows.append(std::move(values));
    m_current = recordCount() - 1;
    indexAppended(m_current);
}

void MemoryTable::append(std::initializer_list<std::pair<QByteArray, QByteArray>> values) {
    appendRow({});
    for (const auto& [field, value] : values)
        setValue(field, value);
}

int MemoryTable::find(QByteArrayView field, const QByteArray& value, Qt::CaseSensitivity cs) const {
    const int c = column(field);
    if (c < 0 || m_rows.isEmpty()) return -1;
    if (cs == Qt::CaseInsensitive) {
        auto it = m_index.find(c);
        if (it == m_index.end()) {
            it = m_index.insert(c, {});
            it->reserve(m_rows.size());
            for (int r = int(m_rows.size()) - 1; r >= 0; --r)
                it->insert(fold(m_rows[r][c]), r + 1);
        }
        const int r = it->value(fold(value), 0) - 1;
        if (r < 0) return -1;
        if (m_rows[r][c].compare(value, cs) == 0) return r;
    }
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows[r][c].compare(value, cs) == 0) return r;
    return -1;
}

bool MemoryTable::locate(QByteArrayView field, const QByteArray& value, Qt::CaseSensitivity cs) const {
    return find(field, value, cs) >= 0;
}

bool MemoryTable::locate(QByteArrayView field, const QByteArray& value, Qt::CaseSensitivity cs) {
    const int r = find(field, value, cs);
    if (r < 0) return false;
    m_current = r;
    return true;
}

QByteArray MemoryTable::valueAt(int row, QByteArrayView field) const {
    const int c = column(field);
    if (c < 0 || row < 0 || row >= m_rows.size()) return {};
    return m_rows[row][c];
}

QByteArray MemoryTable::value(QByteArrayView field) const {
    return valueAt(m_current, field);
}

void MemoryTable::setValue(QByteArrayView field, const QByteArray& value) {
    const int c = column(field);
    if (c < 0 || eof()) return;
    const QByteArray old = m_rows[m_current][c];
    m_rows[m_current][c] = value.left(m_fields[c].size);
    auto it = m_index.find(c);
    if (it == m_index.end()) return;
    if (m_current != recordCount() - 1) {
        m_index.erase(it);
        return;
    }
    // The last row: no later row can take over its old key.
    const IndexKey oldKey = fold(old);
    if (it->value(oldKey, 0) == m_current + 1) it->remove(oldKey);
    int& slot = (*it)[fold(m_rows[m_current][c])];
    if (slot == 0) slot = m_current + 1;
}

void MemoryTable::deleteRow(int row) {
    if (row < 0 || row >= m_rows.size()) return;
    m_rows.removeAt(row);
    m_index.clear();
    if (m_rows.isEmpty())
        m_current = -1;
    else if (m_current >= m_rows.size())
        m_current = int(m_rows.size()) - 1;
}

void MemoryTable::remove() {
    deleteRow(m_current);
}

void MemoryTable::clear() {
    m_rows.clear();
    m_index.clear();
    m_current = -1;
}

QList<QByteArray> MemoryTable::columnValues(QByteArrayView field) const {
    QList<QByteArray> values;
    for (int r = 0; r < m_rows.size(); ++r)
        values.append(valueAt(r, field));
    return values;
}

} // namespace korvex::session
