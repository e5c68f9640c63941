#include "favorites/FavoritesWindow.h"

#include "contacts/Contacts.h"
#include "favorites/Favorites.h"
#include "favorites/FavoritesStore.h"
#include "favorites/PageCapture.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>

namespace korvex::favorites {
namespace {

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class FavoritesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ctx.settings.appDir = home.path() + "/";
        session::installDialogService(&dialogs);
        QDesktopServices::setUrlHandler("http", &urls, "open");
        window = new FavoritesWindow(ctx);
        window->show();
    }
    void TearDown() override {
        delete window.data();
        QDesktopServices::unsetUrlHandler("http");
        session::installDialogService(nullptr);
    }
    PageCapture page(const QString& title) {
        PageCapture p;
        p.picture = QImage(80, 60, QImage::Format_RGB32);
        p.picture.fill(Qt::red);
        p.title = title;
        p.address = "http://example.org/" + title;
        p.description = "Added: today";
        return p;
    }
    QTemporaryDir home;
    session::ClientContext ctx;
    session::ScriptedDialogs dialogs;
    UrlCatcher urls;
    QPointer<FavoritesWindow> window;
};

TEST_F(FavoritesWindowTest, TheBigButtonAddsTheCapturedPageThenOpensIt) {
    window->startAdding(page("Example"));
    EXPECT_EQ(window->bigButton->text(), "ADD");
    EXPECT_EQ(window->nameEdit->text(), "Example");
    EXPECT_EQ(window->descrEdit->text(), "Added: today");
    window->bigButton->click();

    ASSERT_EQ(window->store().records().size(), 1);
    EXPECT_EQ(window->store().records()[0], (formats::FavoriteRecord{"Example", "http://example.org/Example",
                                                                     "Added: today", "1.jpg", "Favorites"}));
    EXPECT_EQ(QImage(home.filePath("Favorites/Images/1.jpg")).size(), QSize(80, 60));
    EXPECT_EQ(window->bigButton->text(), "GO");
    ASSERT_EQ(window->grid->count(), 1);
    EXPECT_EQ(window->grid->item(0)->text(), "Example");
    EXPECT_TRUE(QFile::exists(home.filePath("Favorites/base.dat")));

    window->bigButton->click();
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl("http://example.org/Example")});
}

TEST_F(FavoritesWindowTest, AddingUnderTheCurrentFavoritesNameDoesNothing) {
    window->startAdding(page("Example"));
    window->bigButton->click();
    window->urlEdit->setText("http://elsewhere.example/");
    window->addButton->click();
    EXPECT_EQ(window->store().records().size(), 1);
    window->nameEdit->setText("Elsewhere");
    window->addButton->click();
    EXPECT_EQ(window->store().records().size(), 2);
}

TEST_F(FavoritesWindowTest, CategoriesAreAddedRenamedAndDeletedButNotTheTop) {
    window->addCategory();
    const QModelIndex child = window->selectedCategory();
    ASSERT_NE(child, window->store().top());
    window->store().categories()->setData(child, "News");
    EXPECT_EQ(window->categoryCaption->text(), "News");
    window->startAdding(page("Daily"));
    window->bigButton->click();
    EXPECT_EQ(window->store().records()[0].id, "News");

    window->selectCategory(window->store().categories()->index(0, 0, window->store().top()));
    window->store().categories()->setData(window->selectedCategory(), "Papers");
    EXPECT_EQ(window->store().records()[0].id, "Papers");
    EXPECT_EQ(window->grid->count(), 1) << "the grid follows the renamed category";

    window->selectCategory(window->store().top());
    window->deleteCategory();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << "the top category is never offered for deletion";

    window->selectCategory(window->store().categories()->index(0, 0, window->store().top()));
    dialogs.answers = {false, true};
    window->deleteCategory();
    EXPECT_EQ(dialogs.texts(), QStringList{"Delete: Papers?"});
    EXPECT_EQ(window->store().categories()->rowCount(window->store().top()), 1);
    window->deleteCategoryButton->click();
    EXPECT_EQ(window->store().categories()->rowCount(window->store().top()), 0);
    EXPECT_EQ(window->store().records().size(), 1) << "its favorites stay in the table";
}

TEST_F(FavoritesWindowTest, DeletionsAndEditsReachTheFileWhenTheWindowCloses) {
    for (const char* title : {"One", "Two"}) {
        window->startAdding(page(title));
        window->bigButton->click();
    }
    const QString base = home.filePath("Favorites/base.dat");
    QFile f(base);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray withBoth = f.readAll();
    f.close();

    window->grid->setCurrentRow(0);
    EXPECT_EQ(window->nameEdit->text(), "One");
    EXPECT_FALSE(window->picture->pixmap().isNull());
    window->nameEdit->setText("First");
    window->editButton->click();
    window->grid->setCurrentRow(1);
    dialogs.answers = {true};
    window->deleteButton->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Delete: Two?"});
    EXPECT_FALSE(QFile::exists(home.filePath("Favorites/Images/2.jpg")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), withBoth);
    f.close();

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    FavoritesStore again(home.filePath("Favorites"));
    EXPECT_TRUE(again.load().isEmpty());
    ASSERT_EQ(again.records().size(), 1);
    EXPECT_EQ(again.records()[0].name, "First");
}

TEST_F(FavoritesWindowTest, MenuEntriesOpenTheWindowAndPassOtherNamesOn) {
    delete window.data();
    QList<QByteArray> passedOn;
    const auto saved = contacts::ui().openWindow;
    contacts::ui().openWindow = [&](const QByteArray& name, const QByteArray&) { passedOn << name; };
    installFavorites(ctx);
    contacts::ui().openWindow("Favorites", {});
    FavoritesWindow* opened = favoritesSession(ctx).window;
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_FALSE(opened->adding());
    contacts::ui().openWindow("AddFavorite", {});
    EXPECT_EQ(favoritesSession(ctx).window, opened) << "one window";
    EXPECT_TRUE(opened->adding());
    EXPECT_TRUE(opened->descrEdit->text().startsWith("Added: "));
    contacts::ui().openWindow("EmailManager", {});
    EXPECT_EQ(passedOn, QList<QByteArray>{"EmailManager"});
    contacts::ui().openWindow = saved;
}

TEST(PageCapture, WebAddressesAreTakenFromTheClipboardText) {
    const struct {
        const char* text;
        const char* address;
    } cases[] = {
        {"https://example.org/page?q=1", "https://example.org/page?q=1"},
        {"  http://example.org/\n", "http://example.org/"},
        {"www.example.org", "www.example.org"},
        {"HTTP://EXAMPLE.ORG", "HTTP://EXAMPLE.ORG"},
        {"http://", ""},
        {"some words from a page", ""},
        {"http://a.example/\nhttp://b.example/", ""},
        {"file:///etc/passwd", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webAddressIn(c.text), QString(c.address)) << c.text;
}

TEST(PageCapture, PictureIsAQuarterEachWay) {
    QImage window(800, 600, QImage::Format_RGB32);
    window.fill(Qt::blue);
    EXPECT_EQ(quarterOf(window).size(), QSize(200, 150));
    EXPECT_EQ(quarterOf(QImage(3, 2, QImage::Format_RGB32)).size(), QSize(1, 1));
    EXPECT_TRUE(quarterOf({}).isNull());
}

} // namespace
} // namespace korvex::favorites

#include "FavoritesWindowTest.moc"
