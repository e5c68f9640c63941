/*
 * A window with the category tree on the left and, on the right, the favorites of the selected
 * category with their name, address, description and picture. It owns a FavoritesStore on the
 * program folder's "Favorites" and reads it at first show. refilter rebuilds the list from the
 * selected category, and showDetails fills the fields from the current row. Adding mode, entered
 * by startAdding with a captured page, keeps the capture in the fields until a favorite is added.
 * Edits and deletions of favorites reach disk when the window is destroyed, which WA_DeleteOnClose
 * makes happen at close.
 */
#include "favorites/FavoritesWindow.h"

#include "favorites/FavoritesStore.h"
#include "platform/AppPaths.h"
#include "platform/WebAddress.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Skin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvex::favorites {

using session::DialogKind;
using session::fromAnsi;
using session::toAnsi;

namespace {
// The window's size stays between these (the old screens' 1024 x 768 less the task bar).
constexpr QSize kMinimum(100, 50), kMaximum(1024, 740);
// Previews are scaled to fit inside this box, keeping their aspect ratio.
constexpr QSize kPictureBox(256, 192);
} // namespace

FavoritesWindow::FavoritesWindow(session::ClientContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx),
      m_store(new FavoritesStore(platform::AppPaths::pathIn(ctx.settings.appDir, "Favorites"), this)) {
    setWindowTitle("Favorites");
    setToolTip("Ctrl+F12 adds the page you are looking at");
    // Closing destroys the window, which runs the destructor's write; the session's QPointer then
    // becomes null, so the next opening builds a new window that reloads the files.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(kMinimum);
    setMaximumSize(kMaximum);

    tree = new QTreeView;
    tree->setModel(m_store->categories());
    tree->setHeaderHidden(true);
    // Only the edit key starts an in-place edit, so clicks just select; Rename calls edit()
    // directly.
    tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    addCategoryButton = new QPushButton("Add");
    renameCategoryButton = new QPushButton("Rename");
    deleteCategoryButton = new QPushButton("Delete");
    categoryMenu = new QMenu(this);
    categoryMenu->addAction("&Add", this, &FavoritesWindow::addCategory);
    categoryMenu->addAction("&Rename", this, &FavoritesWindow::renameCategory);
    categoryMenu->addAction("&Delete", this, &FavoritesWindow::deleteCategory);
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { categoryMenu->popup(tree->viewport()->mapToGlobal(at)); });
    connect(tree, &QTreeView::clicked, this, &FavoritesWindow::selectCategory);
    connect(addCategoryButton, &QPushButton::clicked, this, &FavoritesWindow::addCategory);
    connect(renameCategoryButton, &QPushButton::clicked, this, &FavoritesWindow::renameCategory);
    connect(deleteCategoryButton, &QPushButton::clicked, this, &FavoritesWindow::deleteCategory);
    connect(m_store, &FavoritesStore::favoritesMoved, this, &FavoritesWindow::refilter);
    // Keeps the caption in step with a rename made in place.
    connect(m_store->categories(), &QStandardItemModel::itemChanged, this,
            [this] { categoryCaption->setText(fromAnsi(m_store->categoryName(selectedCategory()))); });

    grid = new QListWidget;
    connect(grid, &QListWidget::itemClicked, this, &FavoritesWindow::showDetails);
    // itemClicked also fires for the row that is already current, which currentRowChanged does
    // not; together they cover mouse and keyboard.
    connect(grid, &QListWidget::currentRowChanged, this, &FavoritesWindow::showDetails);

    categoryCaption = new QLabel;
    categoryCaption->setProperty("title", true);
    picture = new QLabel;
    picture->setFixedSize(kPictureBox);
    picture->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    nameEdit = new QLineEdit;
    urlEdit = new QLineEdit;
    descrEdit = new QLineEdit;
    addButton = new QPushButton("Add");
    deleteButton = new QPushButton("Delete");
    editButton = new QPushButton("Edit");
    bigButton = new QPushButton("GO");
    bigButton->setMinimumHeight(40);
    QFont big = bigButton->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    bigButton->setFont(big);
    connect(addButton, &QPushButton::clicked, this, &FavoritesWindow::addFavorite);
    connect(deleteButton, &QPushButton::clicked, this, &FavoritesWindow::deleteFavorite);
    connect(editButton, &QPushButton::clicked, this, &FavoritesWindow::editFavorite);
    connect(bigButton, &QPushButton::clicked, this, &FavoritesWindow::bigButtonClicked);

    auto* categoryButtons = new QHBoxLayout;
    for (QPushButton* b : {addCategoryButton, renameCategoryButton, deleteCategoryButton})
        categoryButtons->addWidget(b);
    auto* left = new QVBoxLayout;
    left->addWidget(tree, 1);
    left->addLayout(categoryButtons);

    auto* details = new QGridLayout;
    details->addWidget(categoryCaption, 0, 0, 1, 2);
    details->addWidget(new QLabel("Name"), 1, 0);
    details->addWidget(nameEdit, 1, 1);
    details->addWidget(new QLabel("URL"), 2, 0);
    details->addWidget(urlEdit, 2, 1);
    details->addWidget(new QLabel("Description"), 3, 0);
    details->addWidget(descrEdit, 3, 1);
    details->addWidget(picture, 4, 0, 1, 2, Qt::AlignRight);
    auto* favoriteButtons = new QHBoxLayout;
    for (QPushButton* b : {addButton, deleteButton, editButton})
        favoriteButtons->addWidget(b);
    auto* right = new QVBoxLayout;
    right->addWidget(grid, 1);
    right->addLayout(details);
    right->addLayout(favoriteButtons);
    right->addWidget(bigButton);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 2);
    resize(640, 520);
}

FavoritesWindow::~FavoritesWindow() {
    // Both files, the whole table: deletions and edits of favorites reach the file only here.
    if (!m_firstShow) {
        m_store->writeTree();
        m_store->writeBase();
    }
}

void FavoritesWindow::showEvent(QShowEvent* event) {
    if (m_firstShow) firstShow();
    applySkin();
    // Sorting runs on each show, so categories added or renamed since take their place the next
    // time the window is shown.
    m_store->sortCategories();
    QWidget::showEvent(event);
}

void FavoritesWindow::applySkin() {
    shell::applySkin(this, m_ctx);
}

void FavoritesWindow::firstShow() {
    m_firstShow = false;
    const QStringList problems = m_store->load();
    for (const QString& p : problems)
        session::dialogs().ask(DialogKind::Warning, p);
    tree->expand(m_store->top());
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    QIcon folder;
    folder.addPixmap(closed.pixmap(16), QIcon::Normal, QIcon::Off);
    folder.addPixmap(open.pixmap(16), QIcon::Selected, QIcon::Off);
    // Walks every category with an explicit stack; the Selected mode of the icon shows the open
    // folder.
    QList<QStandardItem*> pending{m_store->categories()->invisibleRootItem()};
    while (!pending.isEmpty()) {
        QStandardItem* parent = pending.takeLast();
        for (int r = 0; r < parent->rowCount(); ++r) {
            parent->child(r)->setIcon(folder);
            pending.append(parent->child(r));
        }
    }
    // After loading, the tree has no current index; selecting the top makes the list show its
    // favorites.
    if (!selectedCategory().isValid()) tree->setCurrentIndex(m_store->top());
    refilter();
    if (!m_adding) showDetails();
    tree->setFocus();
}

QModelIndex FavoritesWindow::selectedCategory() const {
    const QModelIndex i = tree->currentIndex();
    // Falls back to the top category, so the caption and the list always belong to some category.
    return i.isValid() ? i : m_store->top();
}

void FavoritesWindow::selectCategory(const QModelIndex& category) {
    tree->setCurrentIndex(category);
    refilter();
    showDetails();
}

void FavoritesWindow::refilter() {
    const QByteArray category = m_store->categoryName(selectedCategory());
    categoryCaption->setText(fromAnsi(category));
    // Signals are blocked so that clearing and the first-row selection do not call showDetails
    // partway; the callers call it themselves.
    QSignalBlocker quiet(grid);
    grid->clear();
    for (int row : m_store->favoritesOf(category)) {
        auto* item = new QListWidgetItem(fromAnsi(m_store->records()[row].name), grid);
        // The row in records() is kept on each item; currentFavorite reads it back.
        item->setData(Qt::UserRole, row);
    }
    if (grid->count() > 0) grid->setCurrentRow(0);
}

int FavoritesWindow::currentFavorite() const {
    const QListWidgetItem* item = grid->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

void FavoritesWindow::setPreview(const QImage& image) {
    m_preview = image;
    picture->setPixmap(image.isNull() ? QPixmap()
                                      : QPixmap::fromImage(image.scaled(kPictureBox, Qt::KeepAspectRatio)));
}

void FavoritesWindow::showDetails() {
    // In adding mode the fields hold the captured page, and clicks in the list must not overwrite
    // them.
    if (m_adding) return;
    const int row = currentFavorite();
    if (row < 0) {
        for (QLineEdit* e : {nameEdit, urlEdit, descrEdit})
            e->clear();
        setPreview({});
        return;
    }
    const formats::FavoriteRecord& r = m_store->records()[row];
    nameEdit->setText(fromAnsi(r.name));
    urlEdit->setText(fromAnsi(r.url));
    descrEdit->setText(fromAnsi(r.descr));
    // A missing picture file gives a null QImage, so the preview is empty.
    setPreview(QImage(m_store->picturePath(r)));
}

void FavoritesWindow::setAdding(bool adding) {
    m_adding = adding;
    // The big button adds the fields in adding mode and otherwise opens the address.
    bigButton->setText(adding ? "ADD" : "GO");
}

void FavoritesWindow::startAdding(const PageCapture& page) {
    setAdding(true);
    // The captured picture stays in m_preview, which addFavorite saves as the favorite's picture.
    setPreview(page.picture);
    urlEdit->setText(page.address);
    nameEdit->setText(page.title);
    descrEdit->setText(page.description);
    show();
    raise();
    activateWindow();
    // What the user wants now is to add: Space adds the page.
    bigButton->setFocus();
}

void FavoritesWindow::addCategory() {
    // The new category has an empty name and no committed name, so finishing the editor only
    // commits it and moves no favorites.
    const QModelIndex child = m_store->addCategory(selectedCategory());
    if (!child.isValid()) return;
    // The parent is expanded so that the row being edited can be seen.
    tree->expand(child.parent());
    tree->setCurrentIndex(child);
    refilter();
    tree->edit(child);
}

void FavoritesWindow::renameCategory() {
    const QModelIndex category = selectedCategory();
    if (!category.isValid()) return;
    tree->setCurrentIndex(category);
    tree->edit(category);
}

void FavoritesWindow::deleteCategory() {
    const QModelIndex category = selectedCategory();
    if (!category.isValid() || m_store->isTop(category)) return;
    if (!session::dialogs().ask(DialogKind::Confirmation,
                                "Delete: " + fromAnsi(m_store->categoryName(category)) + "?"))
        return;
    m_store->deleteCategory(category);
    // The deleted index is gone, so the selection returns to the top category.
    tree->setCurrentIndex(m_store->top());
    refilter();
    showDetails();
}

void FavoritesWindow::addFavorite() {
    const int current = currentFavorite();
    // Pressing Add while the fields still show the current favorite's name adds nothing. For
    // example, with "News" selected and "News" in the name field, the store refuses.
    const QByteArray currentName = current >= 0 ? m_store->records()[current].name : QByteArray();
    const auto row =
        m_store->addFavorite(toAnsi(nameEdit->text()), toAnsi(urlEdit->text()), toAnsi(descrEdit->text()),
                             m_store->categoryName(selectedCategory()), currentName, m_preview);
    // A refusal shows no message and leaves adding mode on.
    if (!row) return;
    setAdding(false);
    refilter();
    // The new row is found by its stored record row; setCurrentRow is not blocked here, so
    // showDetails fills the fields from it.
    for (int i = 0; i < grid->count(); ++i)
        if (grid->item(i)->data(Qt::UserRole).toInt() == *row) grid->setCurrentRow(i);
}

void FavoritesWindow::deleteFavorite() {
    const int row = currentFavorite();
    if (row < 0) return;
    if (!session::dialogs().ask(DialogKind::Confirmation,
                                "Delete: " + fromAnsi(m_store->records()[row].name) + "?"))
        return;
    m_store->deleteFavorite(row);
    // Deleting shifts the row numbers, so the list is rebuilt before the fields are filled again.
    refilter();
    showDetails();
}

void FavoritesWindow::editFavorite() {
    const int row = currentFavorite();
    if (row < 0) return;
    m_store->editFavorite(row, toAnsi(nameEdit->text()), toAnsi(urlEdit->text()), toAnsi(descrEdit->text()));
    // Only the list text changes; the record stays in memory until the window is destroyed.
    grid->currentItem()->setText(nameEdit->text());
}

void FavoritesWindow::bigButtonClicked() {
    if (m_adding)
        addFavorite();
    else if (!urlEdit->text().trimmed().isEmpty())
        platform::openWebAddress(urlEdit->text().trimmed());
}

} // namespace korvex::favorites
