#include "formats/Dbf.h"
#include "formats/DbfIndex.h"
#include "formats/DbfMdx.h"

#include <QDateTime>
#include <algorithm>
#include <cstdint>

namespace {
using korvex::formats::DbfError;
using korvex::formats::DbfKeyExpression;
using korvex::formats::DbfTable;
using korvex::formats::MdxIndex;
using korvex::formats::MdxTag;
using korvex::formats::NdxIndex;

// The input is up to four parts split at this marker: a table, its memo file, an index file of the table
// (read as an ".NDX" and as a production index), a key expression (also read as a number for a numeric key).
// When the table part is not a table, the index and expression go against a table of the inbox's layout, so
// they reach their own checks.
const QByteArray kMarker = "--KVX--";

const QByteArray& inboxLikeTable() {
    static const QByteArray bytes = [] {
        QByteArray t(32, '\0');
        t[0] = 0x03;
        const int fields = 4;
        const int recordSize = 1 + 32 + 11 + 8 + 10;
        t[8] = char(32 + 32 * fields + 1);
        t[10] = char(recordSize);
        t[4] = 3;
        const struct {
            const char* name;
            char type;
            int length;
        } fd[] = {{"SENDER", 'C', 32}, {"N", 'N', 11}, {"MDATE", 'T', 8}, {"NOTES", 'M', 10}};
        for (const auto& f : fd) {
            QByteArray d(32, '\0');
            d.replace(0, int(strlen(f.name)), f.name);
            d[11] = f.type;
            d[16] = char(f.length);
            t += d;
        }
        t += '\x0D';
        for (int i = 0; i < 3; ++i) {
            QByteArray r =
                " " + QByteArray("bob").leftJustified(32, ' ') + QByteArray::number(i * 7).rightJustified(11);
            r += QByteArray("\x4C\x7C\x25\x00\x10\x27\x00\x00", 8) +
                 QByteArray::number(i + 1).rightJustified(10);
            t += r;
        }
        return t + '\x1A';
    }();
    return bytes;
}
} // namespace

// Damaged tables, memos, index files and key expressions are refused with DbfError or read within their
// bounds; never a crash or a hang.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> parts;
    for (qsizetype from = 0;;) {
        const qsizetype at = input.indexOf(kMarker, from);
        if (at < 0 || parts.size() == 3) {
            parts.append(input.mid(from));
            break;
        }
        parts.append(input.mid(from, at - from));
        from = at + kMarker.size();
    }
    parts.resize(4);

    DbfTable table;
    try {
        table.openBytes(parts[0], parts[1]);
    } catch (const DbfError&) {
        table.openBytes(inboxLikeTable(), parts[1]);
    }
    int longest = 0;
    for (const auto& f : table.fields())
        longest = std::max(longest, f.length);
    for (table.first(); !table.eof(); table.next())
        for (const auto& f : table.fields()) {
            if (table.fieldValue(f.name).size() > longest) __builtin_trap();
            (void)table.intValue(f.name);
            (void)table.boolValue(f.name);
            (void)table.dateTimeValue(f.name);
            (void)table.dateValue(f.name);
            if (table.memoValue(f.name).size() > parts[1].size()) __builtin_trap();
        }
    table.locate("Name", "alice", Qt::CaseInsensitive);

    // Every text gives a numeric key that reads back as a number.
    if (!MdxTag::numericKeyValue(MdxTag::numericKey(parts[3]))) __builtin_trap();

    if (!parts[3].isEmpty()) {
        try {
            DbfKeyExpression e(parts[3], table.fields());
            for (int rec = 1; rec <= table.recordCount(); ++rec)
                if (e.evaluate(table.rawRecord(rec)).size() != e.keyLength()) __builtin_trap();
        } catch (const DbfError&) {
        }
    }

    if (!parts[2].isEmpty()) {
        for (bool descending : {false, true}) {
            NdxIndex index;
            try {
                index.openBytes(parts[2], table, {true, descending});
            } catch (const DbfError&) {
                break;
            }
            const auto entries = index.entries();
            if (entries.size() != index.size()) __builtin_trap();
            if (!entries.isEmpty()) {
                (void)index.seekPrefix(entries.front().key.left(3));
                (void)index.seek(entries.back().key);
                // Changes of a tree read from the input (in memory only: the index has no file).
                index.insert(entries.front().key, entries.front().record);
                index.remove(entries.back().key, entries.back().record);
                index.insert("ZZZ", 1);
                // A unique index keeps the first of equal keys only.
                if (!index.unique() && index.entries().size() != entries.size() + 1) __builtin_trap();
                if (index.entries().size() > entries.size() + 1) __builtin_trap();
            }
        }
    }
    if (!parts[2].isEmpty()) {
        MdxIndex mdx;
        try {
            mdx.openBytes(parts[2], table);
        } catch (const DbfError&) {
            return 0;
        }
        for (const QByteArray& name : mdx.tagNames()) {
            MdxTag* tag = mdx.tag(name);
            if (!tag) __builtin_trap();
            const auto entries = tag->entries();
            if (entries.size() != tag->size()) __builtin_trap();
            for (const auto& e : entries) {
                if (e.key.size() != tag->keyLength() || e.record < 1 || int(e.record) > table.recordCount())
                    __builtin_trap();
                if (tag->keyType() == 'N' && !MdxTag::numericKeyValue(e.key)) __builtin_trap();
            }
            if (!entries.isEmpty()) {
                // The order read from the input is the one seeks and finds rely on.
                if (!tag->find(entries.back().key).contains(entries.back().record)) __builtin_trap();
                const auto first = tag->seek(entries.front().key);
                if (!first || first->key != entries.front().key) __builtin_trap();
                (void)tag->seek(tag->seekKey(parts[3]));
            }
            // Changes need a file; one read from memory refuses them.
            try {
                tag->insert(tag->keyFor(table.rawRecord(1)), 1);
                __builtin_trap();
            } catch (const DbfError&) {
            }
        }
    }
    return 0;
}
