/*
 * Tests the favorites table and category tree formats in two ways. The first compares
 * serializeFavorites with bytes rebuilt by hand through le32, le16, pad, header and value. The
 * second feeds tables and trees, including ones from elsewhere and damaged ones, to parseFavorites
 * and parseCategories. Both parsers are expected to give a false result together with a non-empty
 * error text when they refuse input, and an equal list when they read back what the serializers
 * wrote.
 */
#include "formats/FavoritesFiles.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace korvex::formats;

namespace {

// The table file written out by hand from its layout: count, field count, (size, 8-byte name) per field, then
// each value padded to its field's size.
QByteArray le32(quint32 v) {
    // qToLittleEndian stores the low byte first whatever the host's byte order, so le32(2) is 02
    // 00 00 00 and le16(100) is 64 00.
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}
QByteArray le16(quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}
QByteArray pad(const QByteArray& text, int size) {
    // Appends 0 bytes up to size: pad("Name", 8) is "Name" followed by four 0 bytes.
    return text + QByteArray(size - text.size(), '\0');
}
QByteArray header(quint32 count) {
    // Five fields are declared: Name 100, URL 250, Descr 250, Img 250 and ID 100 bytes, in that
    // order. Each field entry takes 2 + 8 = 10 bytes, so header(0) is 4 + 1 + 50 = 55 bytes, and
    // one record takes 100 + 250 + 250 + 250 + 100 = 950 bytes.
    return le32(count) + QByteArray(1, 5) + le16(100) + pad("Name", 8) + le16(250) + pad("URL", 8) +
           le16(250) + pad("Descr", 8) + le16(250) + pad("Img", 8) + le16(100) + pad("ID", 8);
}
QByteArray value(const FavoriteRecord& r) {
    return pad(r.name, 100) + pad(r.url, 250) + pad(r.descr, 250) + pad(r.img, 250) + pad(r.id, 100);
}

// kNews has short text in every field. kFull fills name and id to exactly 100 bytes and leaves
// descr empty, so one record covers both a field with no 0 byte and a field that is all 0 bytes.
const FavoriteRecord kNews{"News", "http://news.example/", "Added: 1/2/26", "1.jpg", "Favorites"};
const FavoriteRecord kFull{QByteArray(100, 'n'), "https://x.example/", "", "2.jpg", QByteArray(100, 'c')};

} // namespace

TEST(FavoritesFiles, TableBytesFollowTheLayout) {
    EXPECT_EQ(serializeFavorites({}), header(0));
    EXPECT_EQ(serializeFavorites({kNews, kFull}), header(2) + value(kNews) + value(kFull));
    EXPECT_EQ(header(0).size(), 5 + 5 * 10);
    // A text as long as its field fills it with no 0 byte; a longer one is cut to the field.
    FavoriteRecord tooLong = kNews;
    tooLong.name = QByteArray(130, 'L');
    EXPECT_EQ(serializeFavorites({tooLong}).mid(55, 101), QByteArray(100, 'L') + "h");
}

TEST(FavoritesFiles, TableRoundTripAndFieldsTakenFromTheHeader) {
    QString error;
    const auto back = parseFavorites(serializeFavorites({kNews, kFull}), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(*back, (QList<FavoriteRecord>{kNews, kFull}));

    // Another program's table: fields in another order, other sizes, one we do not know, one missing.
    const QByteArray other = le32(1) + QByteArray(1, 3) + le16(4) + pad("ID", 8) + le16(3) + pad("Extra", 8) +
                             le16(20) + pad("URL", 8) + pad("Top", 4) + "abc" + pad("http://a.example/", 20);
    const auto read = parseFavorites(other, &error);
    ASSERT_TRUE(read) << error.toStdString();
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->first().id, "Top");
    EXPECT_EQ(read->first().url, "http://a.example/");
    EXPECT_TRUE(read->first().name.isEmpty());
}

TEST(FavoritesFiles, DamagedTablesAreRefused) {
    const QByteArray good = serializeFavorites({kNews});
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"shorter than the counts", good.left(4)},
        {"no fields", le32(0) + QByteArray(1, 0)},
        {"field list cut", good.left(30)},
        {"last record cut", good.left(good.size() - 1)},
        {"a byte too many", good + 'x'},
        {"count larger than the records", le32(0xFFFFFFFF) + good.mid(4)},
        {"count smaller than the records", le32(0) + good.mid(4)},
        {"records of zero size", le32(3) + QByteArray(1, 1) + le16(0) + pad("Name", 8)},
    };
    // Each case must be refused with an error text. The file may be short or one byte long. The
    // count may disagree with the records after the header: good holds one record, so both 0 and
    // 0xFFFFFFFF disagree. Or there is a single field of size 0, so three records take no bytes at
    // all.
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(parseFavorites(c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(FavoritesFiles, TreeLinesAreTabbedPerLevel) {
    // The level becomes that many tab characters before the name, and every line, the last
    // included, ends in CRLF.
    const QList<CategoryLine> tree{{0, "Favorites"}, {1, "News"}, {2, "Local"}, {1, "Shops"}, {0, "Other"}};
    const QByteArray bytes = "Favorites\r\n\tNews\r\n\t\tLocal\r\n\tShops\r\nOther\r\n";
    EXPECT_EQ(serializeCategories(tree), bytes);
    QString error;
    EXPECT_EQ(parseCategories(bytes, &error), tree);
    // Reading also accepts bare LF endings and drops an empty line; an empty input gives an empty
    // list rather than a failure.
    EXPECT_EQ(parseCategories("Favorites\n\tNews\n\n", &error),
              (QList<CategoryLine>{{0, "Favorites"}, {1, "News"}}));
    EXPECT_EQ(parseCategories("", &error), QList<CategoryLine>{});
}

TEST(FavoritesFiles, TreeThatSkipsALevelIsRefused) {
    // A tree has to start at level 0 and go down at most one level per line. "\tNews" starts at
    // level 1, and "\t\tNews" under a level-0 line jumps to level 2. The error text is expected to
    // name a line.
    for (const QByteArray& bytes : {QByteArray("\tNews\r\n"), QByteArray("Favorites\r\n\t\tNews\r\n")}) {
        QString error;
        EXPECT_FALSE(parseCategories(bytes, &error)) << bytes.constData();
        EXPECT_TRUE(error.contains("line")) << error.toStdString();
    }
}
