#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace korvex::formats {

// One saved web page: the texts are bytes in the ANSI code page, as the file keeps them.
struct FavoriteRecord {
    QByteArray name;  // field "Name", 100 bytes
    QByteArray url;   // field "URL", 250 bytes
    QByteArray descr; // field "Descr", 250 bytes
    QByteArray img;   // field "Img", 250 bytes: the picture's file name in the pictures folder
    QByteArray id;    // field "ID", 100 bytes: the name of the category the favorite belongs to
    bool operator==(const FavoriteRecord&) const = default;
};

// The favorites table file: a little-endian record count (4 bytes), the field count (1 byte), per field its
// size (2 bytes) and its name in 8 bytes padded with 0, then every record's values, each exactly its field's
// size, padded with 0 (a text as long as its field has none). Longer texts are cut to the field.
QByteArray serializeFavorites(const QList<FavoriteRecord>& records);
// The records of a table file, its fields taken from its own header (fields we do not know are skipped,
// missing ones stay empty). Nothing, with the reason in *error, when the bytes are not such a table.
std::optional<QList<FavoriteRecord>> parseFavorites(const QByteArray& bytes, QString* error);

// One line of the category tree file: the node's depth below the top (0 for a root) and its name.
struct CategoryLine {
    int level = 0;
    QByteArray name;
    bool operator==(const CategoryLine&) const = default;
};

// The tree file: one line per node in tree order, each preceded by one tab per level, lines ended by CR LF.
QByteArray serializeCategories(const QList<CategoryLine>& lines);
// Accepts LF or CR LF endings and ignores empty lines. Nothing, with the reason in *error, when a line is
// more than one level deeper than the line before it (or the first line is not a root): such a file has no
// tree.
std::optional<QList<CategoryLine>> parseCategories(const QByteArray& bytes, QString* error);

} // namespace korvex::formats
