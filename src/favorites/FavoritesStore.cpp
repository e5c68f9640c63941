/*
 * Keeps the category tree in an item model and the favorites table in a list, both read from two
 * files in the folder and written back whole. The window's tree edits the model in place; each
 * item carries its last committed name, so a rename reaches categoryEdited, which moves the
 * favorites filed under the old name and rewrites the files. Favorites point to their category
 * only by its name, and to their picture by a numbered file name in the pictures folder. load must
 * run before the model or table is used.
 */
#include "favorites/FavoritesStore.h"

#include "session/ClientContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <functional>

namespace korvex::favorites {

using session::fromAnsi;
using session::toAnsi;

namespace {

// Writes the whole file or leaves the old one: the bytes go to a temporary file renamed over the old one.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    // The chain stops at the first failure, and a short write counts as one; without commit,
    // QSaveFile discards its temporary file, so the old file stays as it was.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

} // namespace

FavoritesStore::FavoritesStore(QString folder, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_categories(new QStandardItemModel(this)) {
    // Each change to an item's data, including a finished in-place edit, ends in categoryEdited.
    connect(m_categories, &QStandardItemModel::itemChanged, this, &FavoritesStore::categoryEdited);
}

QString FavoritesStore::treePath() const {
    return QDir(m_folder).filePath("tree.dat");
}

QString FavoritesStore::basePath() const {
    return QDir(m_folder).filePath("base.dat");
}

QString FavoritesStore::picturesFolder() const {
    return QDir(m_folder).filePath("Images");
}

QString FavoritesStore::picturePath(const FavoriteRecord& record) const {
    // Only a name inside the pictures folder: a table from elsewhere must not point a deletion at other
    // files.
    return QDir(picturesFolder()).filePath(QFileInfo(fromAnsi(record.img)).fileName());
}

QStandardItem* FavoritesStore::newCategory(const QByteArray& name) const {
    auto* item = new QStandardItem(fromAnsi(name));
    // The committed name starts equal to the shown name, so building the tree does not count as a
    // rename; an added category starts with an empty name.
    item->setData(name, kCommittedNameRole);
    return item;
}

QString FavoritesStore::setAside(const QString& path) const {
    QString aside = path + ".damaged";
    // For example, if "base.dat.damaged" already exists, "base.dat.damaged2", then
    // "base.dat.damaged3", and so on are tried until a free name is found.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + ".damaged" + QString::number(n);
    QFile::rename(path, aside);
    return aside;
}

QStringList FavoritesStore::load() {
    QDir().mkpath(picturesFolder());
    QStringList problems;
    auto damaged = [&](const QString& path, const QString& why) {
        const QString aside = setAside(path);
        problems << QStringLiteral("The favorites file \"%1\" cannot be read: %2. It was kept as \"%3\".")
                        .arg(QDir::toNativeSeparators(path), why, QFileInfo(aside).fileName());
    };

    // Cleared first so that a second load does not append to the old tree.
    m_categories->clear();
    QFile tree(treePath());
    if (tree.open(QIODevice::ReadOnly)) {
        QString why;
        const auto lines = formats::parseCategories(tree.readAll(), &why);
        tree.close();
        if (!lines) {
            damaged(treePath(), why);
        } else {
            QList<QStandardItem*> path; // the last item of each level
            for (const formats::CategoryLine& line : *lines) {
                QStandardItem* item = newCategory(line.name);
                // Each line hangs under the last item kept for the level above. For example, with
                // levels 0, 1, 2, 1, the fourth line cuts path back to the level-0 item and
                // becomes its second child.
                path.resize(line.level);
                (line.level == 0 ? m_categories->invisibleRootItem() : path.last())->appendRow(item);
                path.append(item);
            }
        }
    }
    // Also covers a missing or damaged tree file, so top() has a row to point at.
    if (m_categories->rowCount() == 0) m_categories->appendRow(newCategory(toAnsi(kTopName)));

    m_records.clear();
    QFile base(basePath());
    if (base.open(QIODevice::ReadOnly)) {
        QString why;
        auto records = formats::parseFavorites(base.readAll(), &why);
        base.close();
        // A damaged table leaves m_records empty once the file is moved aside.
        if (records)
            m_records = *records;
        else
            damaged(basePath(), why);
    }
    return problems;
}

QList<formats::CategoryLine> FavoritesStore::treeLines() const {
    QList<formats::CategoryLine> lines;
    // Each parent is listed before its children, depth first, which is the order and nesting that
    // load rebuilds from the levels.
    std::function<void(QStandardItem*, int)> walk = [&](QStandardItem* parent, int level) {
        for (int r = 0; r < parent->rowCount(); ++r) {
            QStandardItem* item = parent->child(r);
            lines.append({level, toAnsi(item->text())});
            walk(item, level + 1);
        }
    };
    walk(m_categories->invisibleRootItem(), 0);
    return lines;
}

bool FavoritesStore::writeTree() const {
    QDir().mkpath(m_folder);
    return writeWhole(treePath(), formats::serializeCategories(treeLines()));
}

bool FavoritesStore::writeBase() const {
    // An empty table removes the file instead of writing an empty one; the result is true when no
    // file remains.
    if (m_records.isEmpty()) return !QFileInfo::exists(basePath()) || QFile::remove(basePath());
    QDir().mkpath(m_folder);
    return writeWhole(basePath(), formats::serializeFavorites(m_records));
}

QModelIndex FavoritesStore::top() const {
    // The first root row is the top category; load always leaves at least one row.
    return m_categories->index(0, 0);
}

bool FavoritesStore::isTop(const QModelIndex& category) const {
    return category.isValid() && category == top();
}

QByteArray FavoritesStore::categoryName(const QModelIndex& category) const {
    return category.isValid() ? toAnsi(category.data().toString()) : QByteArray();
}

QModelIndex FavoritesStore::addCategory(const QModelIndex& parent) {
    QStandardItem* under = m_categories->itemFromIndex(parent.isValid() ? parent : top());
    if (!under) return {};
    QStandardItem* item = newCategory({});
    under->appendRow(item);
    return item->index();
}

bool FavoritesStore::deleteCategory(const QModelIndex& category) {
    if (!category.isValid() || isTop(category)) return false;
    // removeRow takes the sub-categories along; the favorites keep the old category names in their
    // id.
    m_categories->removeRow(category.row(), category.parent());
    writeTree();
    return true;
}

void FavoritesStore::sortCategories() {
    m_categories->sort(0);
}

void FavoritesStore::categoryEdited(QStandardItem* item) {
    const QByteArray before = item->data(kCommittedNameRole).toByteArray();
    const QByteArray now = toAnsi(item->text());
    if (before == now) return;
    // setData emits itemChanged again, which would re-enter this slot.
    QSignalBlocker quiet(m_categories); // the role below is not a new edit
    item->setData(now, kCommittedNameRole);
    // The first name given to a new category is only committed; the tree file gets it at the
    // window's final write.
    if (before.isEmpty()) return; // a category just added has no favorites yet
    bool moved = false;
    // Categories are matched by name. For example, renaming "News" to "Daily" re-files every
    // record whose id is "News", including those of another category that is also named "News".
    for (FavoriteRecord& r : m_records)
        if (r.id == before) {
            r.id = now;
            moved = true;
        }
    writeTree();
    if (moved) {
        writeBase();
        emit favoritesMoved();
    }
}

QList<int> FavoritesStore::favoritesOf(const QByteArray& category) const {
    QList<int> rows;
    for (int i = 0; i < m_records.size(); ++i)
        if (m_records[i].id == category) rows.append(i);
    return rows;
}

int FavoritesStore::freePictureNumber() const {
    // For example, with 1.jpg on disk and a record using 2.jpg, the result is 3.
    for (int n = 1;; ++n) {
        const QByteArray name = QByteArray::number(n) + ".jpg";
        bool used = QFileInfo::exists(QDir(picturesFolder()).filePath(QString::fromLatin1(name)));
        for (const FavoriteRecord& r : m_records)
            used = used || r.img == name;
        if (!used) return n;
    }
}

std::optional<int> FavoritesStore::addFavorite(const QByteArray& name, const QByteArray& url,
                                               const QByteArray& descr, const QByteArray& category,
                                               const QByteArray& currentName, const QImage& picture) {
    // A name equal to currentName refuses to add the selected favorite a second time.
    if (name == currentName || name.isEmpty() || url.isEmpty()) return std::nullopt;
    const QByteArray img = QByteArray::number(freePictureNumber()) + ".jpg";
    m_records.append({name, url, descr, img, category});
    writeBase();
    QDir().mkpath(picturesFolder());
    // Without a picture, the record still names its numbered file, and its preview later shows
    // empty.
    if (!picture.isNull()) picture.save(picturePath(m_records.last()), "JPEG");
    return int(m_records.size() - 1);
}

void FavoritesStore::deleteFavorite(int row) {
    if (row < 0 || row >= m_records.size()) return;
    // Later rows shift down by one, so row numbers held elsewhere are stale until they are
    // rebuilt.
    if (!m_records[row].img.isEmpty()) QFile::remove(picturePath(m_records[row]));
    m_records.removeAt(row);
}

void FavoritesStore::editFavorite(int row, const QByteArray& name, const QByteArray& url,
                                  const QByteArray& descr) {
    if (row < 0 || row >= m_records.size()) return;
    // Changes only memory; the file follows at the next writeBase.
    m_records[row].name = name;
    m_records[row].url = url;
    m_records[row].descr = descr;
}

} // namespace korvex::favorites
