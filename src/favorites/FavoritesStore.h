#pragma once

#include "formats/FavoritesFiles.h"

#include <QImage>
#include <QObject>
#include <QStandardItemModel>
#include <QStringList>
#include <optional>

namespace korvex::favorites {

using formats::FavoriteRecord;

// The favorites and their categories without windows: the category tree (a one-column item model the window's
// tree edits in place), the table of favorites, the files under the "Favorites" folder and the pictures.
class FavoritesStore : public QObject {
    Q_OBJECT
public:
    // Each category item keeps the name it had when its last edit ended, to move its favorites when it
    // changes.
    static constexpr int kCommittedNameRole = Qt::UserRole + 1;
    static inline const QString kTopName = QStringLiteral("Favorites");

    // folder: the "Favorites" folder of the program folder.
    explicit FavoritesStore(QString folder, QObject* parent = nullptr);

    QStandardItemModel* categories() const { return m_categories; }
    const QList<FavoriteRecord>& records() const { return m_records; }
    QString folder() const { return m_folder; }
    QString treePath() const;
    QString basePath() const;
    QString picturesFolder() const;
    // The picture file of a favorite (whether it exists or not).
    QString picturePath(const FavoriteRecord& record) const;

    // Creates the folders and reads both files; a tree without categories gets the top one. A damaged file is
    // not read: it is moved aside (so the next write does not overwrite what the user may still recover) and
    // the returned list says so, one text per file.
    QStringList load();
    bool writeTree() const;
    // Deleted when the table is empty.
    bool writeBase() const;

    QModelIndex top() const;
    bool isTop(const QModelIndex& category) const;
    QByteArray categoryName(const QModelIndex& category) const;
    // An empty category appended under parent (the top one when parent is invalid).
    QModelIndex addCategory(const QModelIndex& parent);
    // Removes the category with its sub-categories and writes the tree; the top one stays (false). Their
    // favorites stay in the table.
    bool deleteCategory(const QModelIndex& category);
    void sortCategories();

    // Rows of records() in the category, in table order.
    QList<int> favoritesOf(const QByteArray& category) const;
    // The first picture number no favorite uses and no file in the pictures folder has, so a new picture
    // never replaces another one.
    int freePictureNumber() const;
    // Appends a favorite in category with a fresh picture number, writes the table and saves the picture as
    // JPEG; the new row, or nothing when the name equals currentName or the name or address is empty.
    std::optional<int> addFavorite(const QByteArray& name, const QByteArray& url, const QByteArray& descr,
                                   const QByteArray& category, const QByteArray& currentName,
                                   const QImage& picture);
    // Removes the favorite and its picture file (the table file follows at the next write).
    void deleteFavorite(int row);
    void editFavorite(int row, const QByteArray& name, const QByteArray& url, const QByteArray& descr);

signals:
    // The table changed behind the window's back (a category rename moved favorites).
    void favoritesMoved();

private:
    void categoryEdited(QStandardItem* item);
    QList<formats::CategoryLine> treeLines() const;
    QStandardItem* newCategory(const QByteArray& name) const;
    QString setAside(const QString& path) const;

    QString m_folder;
    QStandardItemModel* m_categories;
    QList<FavoriteRecord> m_records;
};

} // namespace korvex::favorites
