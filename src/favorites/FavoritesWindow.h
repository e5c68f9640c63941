#pragma once

#include "favorites/PageCapture.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTreeView;

namespace korvex::session {
class ClientContext;
}

namespace korvex::favorites {

class FavoritesStore;

// "Favorites": the category tree, the favorites of the selected category, the details of the current one with
// its picture, and the big button that adds the captured page ("ADD") or opens the current one ("GO"). Its
// own task bar entry; freed when closed, which writes both files.
class FavoritesWindow : public QWidget {
    Q_OBJECT
public:
    explicit FavoritesWindow(session::ClientContext& ctx, QWidget* parent = nullptr);
    ~FavoritesWindow() override;

    FavoritesStore& store() const { return *m_store; }
    bool adding() const { return m_adding; }
    // Adding mode with a captured page: its picture in the preview, its title, address and description in the
    // edits, the big button "ADD"; the window comes to the front.
    void startAdding(const PageCapture& page);

    // The buttons and the category menu.
    void addCategory();
    void renameCategory();
    void deleteCategory();
    void addFavorite();
    void deleteFavorite();
    void editFavorite();
    void bigButtonClicked();

    void selectCategory(const QModelIndex& category);
    QModelIndex selectedCategory() const;
    // The row in the store's table of the favorite selected in the grid; -1 when none.
    int currentFavorite() const;
    QImage preview() const { return m_preview; }

    QTreeView* tree;
    QListWidget* grid;
    QLabel* categoryCaption;
    QLabel* picture;
    QLineEdit* nameEdit;
    QLineEdit* urlEdit;
    QLineEdit* descrEdit;
    QPushButton *addCategoryButton, *renameCategoryButton, *deleteCategoryButton;
    QPushButton *addButton, *deleteButton, *editButton;
    QPushButton* bigButton;
    QMenu* categoryMenu;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void firstShow();
    void applySkin();
    void refilter();
    void showDetails();
    void setPreview(const QImage& image);
    void setAdding(bool adding);

    session::ClientContext& m_ctx;
    FavoritesStore* m_store;
    bool m_adding = false;
    bool m_firstShow = true;
    QImage m_preview;
};

} // namespace korvex::favorites
