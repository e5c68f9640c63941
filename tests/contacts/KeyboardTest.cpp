// The keyboard paths of the main window and the windows it opens: menu mnemonics and shortcuts, Return and
// the menu key on a contact, Esc on dialogs, Ctrl+W on message windows; context menus where the user looks.

#include "shell/Keyboard.h"

#include "ContactsFixture.h"
#include "shell/About.h"
#include "shell/SettingsDialog.h"
#include "support/MenuLetters.h"

#include <QApplication>
#include <QKeySequence>
#include <QSet>

namespace {

// A fixture adding two helpers for keyboard tests: bringing up an active main window, and finding
// a contact's row in the Online group.
class KeyboardTest : public ContactsTest {
protected:
    // Key clicks are sent to the focused window, so the main window is placed and must actually be
    // active. The EXPECT only records a failure and still returns the window.
    ContactListWindow* activeMain() {
        ContactListWindow* m = showMain();
        m->move(100, 80);
        m->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m));
        return m;
    }
    // The first child of the Online group whose display text equals name is returned; when there
    // is none, the result is an invalid index, which callers check with isValid.
    QModelIndex onlineRow(ContactListWindow* m, const QString& name) {
        const QModelIndex group = m->tree->groupIndex(ContactGroup::Online);
        for (int row = 0; row < m->tree->rowCount(group); ++row)
            if (m->tree->data(m->tree->index(row, 0, group)).toString() == name)
                return m->tree->index(row, 0, group);
        return {};
    }
};

TEST_F(KeyboardTest, MenuShortcutsOfTheMainWindow) {
    ContactListWindow* m = activeMain();
    QStringList titles;
    for (QAction* a : m->mainMenu->actions())
        titles << a->text();
    // The order and the "&" letters are both compared, and the "&" marks each menu's Alt letter.
    EXPECT_EQ(titles, (QStringList{"&File", "&Services", "&Chat", "&Mail Manager", "&Help"}));

    QTest::keyClick(m, Qt::Key_F, Qt::ControlModifier);
    ASSERT_FALSE(ui().findUserDialog.isNull());
    EXPECT_TRUE(ui().findUserDialog->isVisible());
    ui().findUserDialog->close();
    // Closing the find dialog can leave another window active, and the following shortcuts must
    // reach the main window.
    m->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m));

    QTest::keyClick(m, Qt::Key_F1);
    // dialogs.shown records the message boxes the code asks for, so F1 is the first entry and
    // Ctrl+Q the second.
    ASSERT_EQ(dialogs.shown.size(), 1);
    const QString about = dialogs.shown[0].text;
    EXPECT_TRUE(about.contains("Version 3.26"));
    EXPECT_TRUE(about.contains(QString("Qt ") + qVersion()));
    EXPECT_TRUE(about.contains("Server: "));
    EXPECT_TRUE(about.contains("<a href=\"https://korvex.chat/\">"));

    // The queued false answers the exit question, so the test only checks that the question was
    // asked.
    dialogs.answers = {false};
    QTest::keyClick(m, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].text, "Are you sure you want to exit?");
}

// About names the server of the session, by the name the connection was opened with.
TEST_F(KeyboardTest, AboutNamesTheServerOfTheSession) {
    ContactListWindow* m = connect();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(ctx->connection.active());
    const QString about = shell::aboutText(*ctx);
    // The port is the test server's own, so the expected text is built from server.port().
    EXPECT_TRUE(about.contains(QStringLiteral("Server: 127.0.0.1:%1 (connected)").arg(server.port())))
        << about.toStdString();
}

// Every entry of the main window's menus and of the contact menus has its Alt letter, none twice in a menu
// (the contact menus' first entry is the nickname, a heading).
TEST_F(KeyboardTest, MenuEntriesHaveTheirOwnLetters) {
    ContactListWindow* m = activeMain();
    // Each pair is a menu and the index of its first checked entry: 1 skips the nickname heading
    // of the contact menus, and 0 checks a main submenu whole.
    QList<QPair<QMenu*, int>> menus{{m->onlineMenu, 1}, {m->offlineMenu, 1}};
    for (QAction* a : m->mainMenu->actions())
        if (a->menu()) menus.append({a->menu(), 0});
    // Menus are checked one at a time, so a letter only has to be unique within its own menu.
    for (const auto& [menu, first] : menus)
        korvex::test::expectOwnLetters(korvex::test::shownEntries(menu->actions().mid(first)));
    // A nickname with "&" in it shows as it is, not as a letter.
    feed("OnLine", {"R&B"});
    m->fillOnlineMenu("R&B");
    // The "&" is doubled so that QMenu draws it as a character instead of taking it as a mnemonic.
    EXPECT_EQ(m->onlineMenu->actions()[0]->text(), "R&&B");
}

TEST_F(KeyboardTest, ReturnAndTheMenuKeyOnAContact) {
    ContactListWindow* m = activeMain();
    feed("OnLine", {"carol"});
    feed("CLOnLine", {"bob"});
    m->userListView->setFocus();
    const QModelIndex carol = onlineRow(m, "carol");
    ASSERT_TRUE(carol.isValid());
    m->userListView->setCurrentIndex(carol);

    // The menu key opens the menu for the current row, not for the pointer, and records that
    // contact in selectedOnline.
    QTest::keyClick(m->userListView, Qt::Key_Menu);
    EXPECT_TRUE(m->onlineMenu->isVisible());
    EXPECT_EQ(m->selectedOnline, "carol");
    const QRect row = m->userListView->visualRect(carol);
    const QPoint below = m->userListView->viewport()->mapToGlobal(row.bottomLeft());
    // The menu top must be within 2 pixels of the row's bottom-left edge, mapped to the screen.
    EXPECT_LE(std::abs(m->onlineMenu->y() - below.y()), 2);
    m->onlineMenu->hide();

    // With the mouse the menu opens at the pointer.
    const QPoint click = row.center() + QPoint(20, 0);
    // The click is 20 pixels right of the row's centre, a point the keyboard case never uses, so
    // an exact match shows that the menu follows the pointer.
    QTest::mouseClick(m->userListView->viewport(), Qt::RightButton, {}, click);
    EXPECT_TRUE(m->onlineMenu->isVisible());
    EXPECT_EQ(m->onlineMenu->pos(), m->userListView->viewport()->mapToGlobal(click));
    m->onlineMenu->hide();

    QTest::keyClick(m->userListView, Qt::Key_Return);
    // allWindows lists every open message window, so Return on carol must open exactly one.
    ASSERT_EQ(MessageWindow::allWindows().size(), 1);
    EXPECT_EQ(MessageWindow::allWindows()[0]->Peer(), "carol");

    // Ctrl+W closes the message window.
    MessageWindow* f = MessageWindow::allWindows()[0];
    // Ctrl+W goes to the active window, so the message window is activated first.
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    QTest::keyClick(f, Qt::Key_W, Qt::ControlModifier);
    // Events queued by the close are handled here before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(MessageWindow::allWindows().isEmpty());
}

TEST_F(KeyboardTest, EscClosesDialogsButNotTheLogonWindow) {
    ContactListWindow* m = activeMain();
    // A trace name and a factory that opens one dialog and returns it.
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
    };
    const Case cases[] = {
        {"find", [&]() -> QWidget* { return FindUserDialog::open(*ctx); }},
        {"block list", [&]() -> QWidget* { return BlockListDialog::open(*ctx, m); }},
        {"invite", [&]() -> QWidget* { return InviteFriendDialog::open(*ctx, m); }},
        {"setup",
         [&]() -> QWidget* {
             auto* setup = new shell::SettingsDialog(*ctx);
             // Deleted on close like the others, so Esc may leave a null pointer as well as a
             // hidden dialog.
             setup->setAttribute(Qt::WA_DeleteOnClose);
             setup->show();
             return setup;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QPointer turns null when the dialog is deleted, which is why the check below accepts
        // either outcome.
        QPointer<QWidget> dialog = c.open();
        ASSERT_TRUE(dialog);
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        // Esc goes to the focused child when there is one, taking the path a real key press would.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog.data(),
                        Qt::Key_Escape);
        EXPECT_TRUE(!dialog || !dialog->isVisible());
    }

    auto* logon = new shell::LogonWindow(*ctx);
    logon->show();
    logon->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(logon));
    QTest::keyClick(logon, Qt::Key_Escape);
    EXPECT_TRUE(logon->isVisible());
    // Esc on the logon window must neither hide it nor add to the fixture's terminated count.
    EXPECT_EQ(terminated, 0);
}

} // namespace
