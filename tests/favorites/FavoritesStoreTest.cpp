/*
 * Tests FavoritesStore in a fresh temporary home folder for each test: fill builds a small tree
 * with favorites, and the checks then read the files the store leaves behind. Those files are the
 * tab-indented tree file, the record table and numbered JPEG pictures under Images. Several tests
 * open the same folder with a second store to show that changes reached the disk. load comes first
 * in each test. Renames made directly on the category model's items are expected to reach the
 * favorites and the files without any further call.
 */
#include "favorites/FavoritesStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvex::favorites;
using korvex::formats::FavoriteRecord;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares equal to ""
// instead of failing here.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT_TRUE in a void helper returns only from the helper; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
QImage solid(QColor c) {
    // A 40 by 30 picture of one colour; later checks sample its centre pixel (20, 15) to recognise
    // whose picture a file holds.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

class FavoritesStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Only the path is set. The folder itself is left for the store to make, which
        // NewFolderHasTheTopCategoryAndNoTable checks through its Images subfolder.
        folder = home.filePath("Favorites");
    }
    // Top "Favorites" with "News" and "Shops" below, and favorites in both.
    void fill(FavoritesStore& store) {
        // load on a folder with no files must report no problems; it is the first call made on the
        // store.
        EXPECT_TRUE(store.load().isEmpty());
        // addCategory returns the new child's index under the top, and setData gives it the name
        // that the favorites below use as their category.
        store.categories()->setData(store.addCategory(store.top()), "News");
        store.categories()->setData(store.addCategory(store.top()), "Shops");
        // The arguments are name, address, description, category name, a fifth argument given as
        // {}, and a picture. Each favorite gets a different colour so that picture files can be
        // told apart.
        ASSERT_TRUE(store.addFavorite("Daily", "http://daily.example/", "d", "News", {}, solid(Qt::red)));
        ASSERT_TRUE(store.addFavorite("Weekly", "http://weekly.example/", "w", "News", {}, solid(Qt::green)));
        ASSERT_TRUE(store.addFavorite("Market", "http://market.example/", "m", "Shops", {}, solid(Qt::blue)));
    }
    QTemporaryDir home;
    QString folder;
};

TEST_F(FavoritesStoreTest, NewFolderHasTheTopCategoryAndNoTable) {
    FavoritesStore store(folder);
    EXPECT_TRUE(store.load().isEmpty());
    EXPECT_TRUE(QDir(folder + "/Images").exists());
    EXPECT_EQ(store.categoryName(store.top()), "Favorites");
    EXPECT_TRUE(store.writeTree());
    EXPECT_TRUE(store.writeBase());
    // With no categories added, the tree file is just the top's name and CRLF.
    EXPECT_EQ(readAll(store.treePath()), "Favorites\r\n");
    // writeBase succeeds with no records yet leaves no table file behind.
    EXPECT_FALSE(QFile::exists(store.basePath())) << "an empty table has no file";
}

TEST_F(FavoritesStoreTest, FilesRoundTripThroughAnotherStore) {
    {
        FavoritesStore store(folder);
        fill(store);
        EXPECT_TRUE(store.writeTree());
    }
    FavoritesStore again(folder);
    // Only writeTree was called by hand, so the three records and their pictures reaching this
    // second store show that addFavorite writes them itself.
    EXPECT_TRUE(again.load().isEmpty());
    EXPECT_EQ(readAll(again.treePath()), "Favorites\r\n\tNews\r\n\tShops\r\n");
    ASSERT_EQ(again.records().size(), 3);
    EXPECT_EQ(again.records()[2],
              (FavoriteRecord{"Market", "http://market.example/", "m", "3.jpg", "Shops"}));
    EXPECT_EQ(again.favoritesOf("News"), (QList<int>{0, 1}));
    const QImage picture(again.picturePath(again.records()[2]));
    ASSERT_FALSE(picture.isNull());
    // JPEG compression shifts colours a little, so blue is checked to within 8 of 255 rather than
    // exactly.
    EXPECT_LT(qAbs(QColor(picture.pixel(20, 15)).blue() - 255), 8);
}

TEST_F(FavoritesStoreTest, RenamingACategoryMovesItsFavoritesAndWritesTheTable) {
    FavoritesStore store(folder);
    fill(store);
    // The rename is made on the model item, not through a store method. The store still moves
    // News' favorites to the new name, and a separate store reading the folder sees the change in
    // both the tree and the table.
    QStandardItem* news = store.categories()->itemFromIndex(store.top())->child(0);
    news->setText("Papers");
    EXPECT_EQ(store.favoritesOf("Papers"), (QList<int>{0, 1}));
    EXPECT_TRUE(store.favoritesOf("News").isEmpty());
    FavoritesStore fromFiles(folder);
    fromFiles.load();
    EXPECT_EQ(fromFiles.favoritesOf("Papers"), (QList<int>{0, 1}));
    EXPECT_EQ(readAll(store.treePath()), "Favorites\r\n\tPapers\r\n\tShops\r\n");
    // The next rename starts from the new name.
    news->setText("Journals");
    EXPECT_EQ(store.favoritesOf("Journals"), (QList<int>{0, 1}));
}

TEST_F(FavoritesStoreTest, DeletingACategoryKeepsItsFavoritesButNeverTheTop) {
    FavoritesStore store(folder);
    fill(store);
    // The top category is refused. index(0, 0, top) is its first child, News, which can be
    // deleted. Its two favorites still carry "News" as their category after it leaves the tree.
    EXPECT_FALSE(store.deleteCategory(store.top()));
    EXPECT_TRUE(store.deleteCategory(store.categories()->index(0, 0, store.top())));
    EXPECT_EQ(readAll(store.treePath()), "Favorites\r\n\tShops\r\n");
    EXPECT_EQ(store.favoritesOf("News").size(), 2);
}

TEST_F(FavoritesStoreTest, AddingNeedsANewNameAndAnAddress) {
    FavoritesStore store(folder);
    fill(store);
    // Three refusals: a name already in use, an empty name, and an empty address. None of them
    // adds a record, so the count stays at 3.
    EXPECT_FALSE(store.addFavorite("Daily", "http://other.example/", "", "News", "Daily", {}));
    EXPECT_FALSE(store.addFavorite("", "http://other.example/", "", "News", "Daily", {}));
    EXPECT_FALSE(store.addFavorite("Other", "", "", "News", "Daily", {}));
    EXPECT_EQ(store.records().size(), 3);
}

TEST_F(FavoritesStoreTest, APictureNumberIsNeverOneInUse) {
    FavoritesStore store(folder);
    fill(store);
    const QString third = store.picturePath(store.records()[2]);
    // After this, two favorites remain, using 2.jpg and 3.jpg.
    store.deleteFavorite(0); // 1.jpg goes; 2.jpg and 3.jpg stay with two favorites
    EXPECT_FALSE(QFile::exists(folder + "/Images/1.jpg"));
    const auto row = store.addFavorite("New", "http://new.example/", "", "Shops", {}, solid(Qt::yellow));
    ASSERT_TRUE(row);
    // The count plus one would give 3, which Market uses, so the number taken is one that no
    // favorite holds.
    EXPECT_EQ(store.records()[*row].img, "1.jpg") << "the count plus one would have been 3.jpg, Market's";
    const QImage market(third);
    EXPECT_LT(qAbs(QColor(market.pixel(20, 15)).blue() - 255), 8) << "Market's picture is still its own";
    // A picture file left without a favorite is not overwritten either.
    writeAll(folder + "/Images/4.jpg", "kept");
    // The next picture number is taken even when no picture is given. With 1, 2 and 3 in use,
    // count plus one is 4, and 4.jpg exists as a file, so 5.jpg is chosen.
    ASSERT_TRUE(store.addFavorite("Four", "http://four.example/", "", "Shops", {}, {}));
    EXPECT_EQ(store.records().last().img, "5.jpg");
    EXPECT_EQ(readAll(folder + "/Images/4.jpg"), "kept");
}

TEST_F(FavoritesStoreTest, DamagedFilesAreReportedAndSetAside) {
    QDir().mkpath(folder);
    // The first four bytes give a record count of 5 and the last byte declares five fields, but no
    // field entries follow.
    const QByteArray brokenBase("\x05\x00\x00\x00\x05", 5); // five records of five fields, no field list
    writeAll(folder + "/base.dat", brokenBase);
    // "\t\t\tDeep" jumps from level 0 straight to level 3, which the tree format refuses.
    writeAll(folder + "/tree.dat", "Favorites\r\n\t\t\tDeep\r\n");
    FavoritesStore store(folder);
    const QStringList problems = store.load();
    // The tree is reported first, then the table, which is renamed to base.dat.damaged. The store
    // falls back to the top category alone and no records.
    ASSERT_EQ(problems.size(), 2);
    EXPECT_TRUE(problems[0].contains("tree.dat")) << problems[0].toStdString();
    EXPECT_TRUE(problems[1].contains("base.dat.damaged")) << problems[1].toStdString();
    EXPECT_EQ(store.categoryName(store.top()), "Favorites");
    EXPECT_TRUE(store.records().isEmpty());
    EXPECT_EQ(readAll(folder + "/base.dat.damaged"), brokenBase);
    ASSERT_TRUE(store.addFavorite("New", "http://new.example/", "", "Favorites", {}, {}));
    // Adding a favorite writes a new table, while the set-aside copy keeps its original bytes.
    EXPECT_EQ(readAll(folder + "/base.dat.damaged"), brokenBase) << "the damaged file is not overwritten";
}

TEST_F(FavoritesStoreTest, PicturesStayInsideThePicturesFolder) {
    FavoritesStore store(folder);
    store.load();
    writeAll(home.filePath("precious.txt"), "x");
    // A picture name with "../" parts is cut to its file name, so the path stays inside Images
    // even though precious.txt exists two folders up.
    EXPECT_EQ(store.picturePath(FavoriteRecord{"n", "u", "d", "../../precious.txt", "c"}),
              folder + "/Images/precious.txt");
}

} // namespace
