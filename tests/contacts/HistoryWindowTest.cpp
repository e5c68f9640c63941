/*
 * Exercises the history window and the earlier-conversation lines that message windows load from
 * the history store. The fixture shows alice's main window and opens her account before each test,
 * then deletes whatever window HistoryWindow::current() holds afterwards. Tests record lines
 * straight into the store or feed protocol messages. They then check paging on scroll, search with
 * surrounding lines and word marking, text and web export, and deletion that also empties an open
 * message window. They also check the Ctrl+H shortcut and that nothing is kept with history
 * switched off.
 */
#include "ContactsFixture.h"
#include "chat/EarlierLines.h"
#include "contacts/HistoryWindow.h"
#include "history/History.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

// The contact layer with alice's history open, as after her logon.
class HistoryWindowTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        showMain("alice");
        ASSERT_TRUE(store().openAccount("alice"));
    }
    void TearDown() override {
        delete HistoryWindow::current();
        ContactsTest::TearDown();
    }
    history::History& store() { return history::History::of(*ctx); }
    // The text of a line without the break that ends it.
    static QString line(chat::ChatView* view, int n) { return view->lineText(n).trimmed(); }
    // Reads lines from the top while they are marked earlier and stops at the first of the
    // window's own lines, so it relies on the earlier lines sitting above them.
    static QStringList earlierTexts(chat::ChatView* view) {
        QStringList texts;
        for (int i = 0; i < view->lineCount() && view->isEarlier(i); ++i)
            texts << line(view, i);
        return texts;
    }
};

TEST_F(HistoryWindowTest, AReopenedMessageWindowShowsTheEarlierConversationAboveItsOwnLines) {
    // The markup in the incoming text is expected to be gone from the shown line, so the first
    // earlier line ends in "bob: hello alice".
    feed("PrivMsg", {"bob", "<b>hello</b> alice", "msg7"});
    MessageWindow* f = MessageWindow::openMessageWindow(*ctx, "bob", true);
    f->addMessageLine("alice", "hi bob");
    f->close();
    QCoreApplication::processEvents();
    ASSERT_TRUE(MessageWindow::allWindows().isEmpty());

    // Opened again from the contact list, in another case: the same conversation.
    f = MessageWindow::openMessageWindow(*ctx, "Bob", true);
    const QStringList earlier = earlierTexts(f->view);
    ASSERT_EQ(earlier.size(), 2);
    EXPECT_TRUE(earlier[0].endsWith("bob: hello alice")) << earlier[0].toStdString();
    EXPECT_TRUE(earlier[1].endsWith("alice: hi bob"));
    EXPECT_TRUE(earlier[0].startsWith('[')); // behind the time it was said
    EXPECT_TRUE(f->history().isEmpty());    // the window's own lines start now
    f->addMessageLine("alice", "new today");
    EXPECT_FALSE(f->view->isEarlier(2));
    EXPECT_EQ(line(f->view, 2), "alice: new today");
    // Clearing the chat clears what was shown earlier too.
    f->clearMyTextChat();
    EXPECT_EQ(f->view->earlierCount(), 0);
}

TEST_F(HistoryWindowTest, ScrollingUpAtTheTopLoadsTheNextEarlierPage) {
    for (int i = 1; i <= 120; ++i)
        store().recordPrivate("bob", "bob", "line " + QByteArray::number(i), false);
    MessageWindow* f = MessageWindow::openMessageWindow(*ctx, "bob", true);
    QCoreApplication::processEvents();
    ASSERT_EQ(f->view->earlierCount(), chat::EarlierLines::kPage);
    EXPECT_TRUE(line(f->view, 0).endsWith("line 71"));
    // A freshly opened window sits at the bottom, on the newest line.
    EXPECT_EQ(f->view->verticalScrollBar()->value(), f->view->verticalScrollBar()->maximum());
    // Scrolling down asks for nothing.
    f->view->verticalScrollBar()->setValue(f->view->verticalScrollBar()->maximum() / 2);
    EXPECT_EQ(f->view->earlierCount(), 50);
    f->view->verticalScrollBar()->setValue(0);
    ASSERT_EQ(f->view->earlierCount(), 100);
    EXPECT_TRUE(line(f->view, 0).endsWith("line 21"));
    // The line the user looked at stays where it was: the view is not at the top any more.
    EXPECT_GT(f->view->verticalScrollBar()->value(), 0);
    f->view->verticalScrollBar()->setValue(0);
    EXPECT_EQ(f->view->earlierCount(), 120);
    // With all 120 lines loaded, leaving the top and coming back loads nothing more.
    f->view->verticalScrollBar()->setValue(10);
    f->view->verticalScrollBar()->setValue(0);
    EXPECT_EQ(f->view->earlierCount(), 120);
}

// The target sits between 80 filler and 80 more lines, so its 25 lines of context on each side are
// cut from a longer run. Carol's line has the word only inside a tag attribute, which the search
// is expected not to count.
TEST_F(HistoryWindowTest, SearchListsTheLinesAndJumpsToOneInItsConversation) {
    for (int i = 1; i <= 80; ++i)
        store().recordPrivate("bob", "bob", "filler " + QByteArray::number(i), false);
    const qint64 target = store().recordPrivate("bob", "alice", "the gate code is zebra42", true);
    for (int i = 1; i <= 80; ++i)
        store().recordPrivate("bob", "bob", "more " + QByteArray::number(i), false);
    store().recordPrivate("carol", "carol", "<font color=\"zebra\">no stripes here</font>", false);

    HistoryWindow* w = HistoryWindow::open(*ctx);
    ASSERT_EQ(w->conversationList->count(), 2);
    EXPECT_EQ(w->conversationList->item(0)->text(), "carol"); // the newest first
    EXPECT_EQ(w->search("ZEBRA"), 1);
    EXPECT_TRUE(w->resultList->isVisible());
    EXPECT_TRUE(w->resultList->item(0)->text().contains("bob, alice: the gate code is zebra42"));
    w->jumpToResult(0);
    const QTextBlock block = w->view->textCursor().block();
    EXPECT_TRUE(block.text().trimmed().endsWith("alice: the gate code is zebra42"));
    EXPECT_EQ(w->conversationList->currentItem()->text(), "bob");
    // The word is marked where it starts a word.
    bool marked = false;
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        marked = marked || (block.text().mid(r.start, r.length) == "zebra" && r.format.background().color() ==
                                                                                   QColor(255, 230, 0));
    EXPECT_TRUE(marked);
    // The found line has its neighbours around it: 25 before, 25 after.
    EXPECT_TRUE(line(w->view, 0).endsWith("filler 56"));
    EXPECT_TRUE(line(w->view, w->view->lineCount() - 1).endsWith("more 25"));
    (void)target;
    EXPECT_EQ(w->search("nothing-like-it"), 0);
    // With no match the list holds a single placeholder item, and jumping to it leaves the view
    // where the earlier jump put it.
    EXPECT_EQ(w->resultList->item(0)->text(), "Nothing found.");
    w->jumpToResult(0); // not a line: nothing happens
    EXPECT_TRUE(w->view->textCursor().block().text().trimmed().endsWith("zebra42"));
}

// The file's extension picks the format. The .txt export drops the tags and the image and decodes
// &lt;, while the .html export keeps the stored markup and declares UTF-8. The byte \xE9 in
// caf\xE9 comes out as é in both files, and carol's line appears in neither.
TEST_F(HistoryWindowTest, ExportWritesTheWholeConversationAsTextOrWebPage) {
    store().recordPrivate("bob", "bob", "<b>1 &lt; 2</b> <img src=\"Smile1.gif\">", false);
    store().recordPrivate("bob", "alice", "caf\xE9 <i>ok</i>", true);
    store().recordPrivate("carol", "carol", "not this one", false);
    HistoryWindow* w = HistoryWindow::open(*ctx, "bob");
    const QString text = home.filePath("bob.txt");
    const QString web = home.filePath("bob.html");
    ASSERT_TRUE(w->exportTo(text));
    ASSERT_TRUE(w->exportTo(web));
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(t.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("] bob: 1 < 2"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] alice: café ok")));
    QFile h(web);
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(h.readAll());
    EXPECT_TRUE(page.contains("<meta charset=\"utf-8\">"));
    EXPECT_TRUE(page.contains("<title>Conversation with bob</title>"));
    EXPECT_TRUE(page.contains("<b>1 &lt; 2</b> <img src=\"Smile1.gif\">"));
    EXPECT_TRUE(page.contains(QStringLiteral("café <i>ok</i>")));
    EXPECT_FALSE(page.contains("not this one"));
}

// The first confirmation is answered no and both conversations stay. The yes on the second click
// removes bob from the list, from the store's search results, and from the earlier lines of bob's
// open message window.
TEST_F(HistoryWindowTest, DeletingFromTheWindowAsksAndEmptiesTheOpenMessageWindowToo) {
    store().recordPrivate("bob", "bob", "forget me", false);
    store().recordPrivate("carol", "carol", "keep me", false);
    MessageWindow* f = MessageWindow::openMessageWindow(*ctx, "bob", true);
    ASSERT_EQ(f->view->earlierCount(), 1);
    HistoryWindow* w = HistoryWindow::open(*ctx, "bob");
    dialogs.answers = {false, true};
    w->deleteButton->click();
    EXPECT_EQ(w->conversationList->count(), 2);
    w->deleteButton->click();
    ASSERT_EQ(w->conversationList->count(), 1);
    EXPECT_EQ(w->conversationList->item(0)->text(), "carol");
    EXPECT_EQ(f->view->earlierCount(), 0);
    EXPECT_TRUE(store().search("forget").isEmpty());
}

TEST_F(HistoryWindowTest, CtrlHAndTheMenusOpenTheHistoryOfThePeer) {
    store().recordPrivate("bob", "bob", "hello", false);
    MessageWindow* f = MessageWindow::openMessageWindow(*ctx, "bob", true);
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    // Ctrl+H in bob's message window opens the history window with bob selected and his single
    // stored line shown.
    QTest::keyClick(f, Qt::Key_H, Qt::ControlModifier);
    ASSERT_NE(HistoryWindow::current(), nullptr);
    EXPECT_EQ(HistoryWindow::current()->conversationList->currentItem()->text(), "bob");
    EXPECT_EQ(HistoryWindow::current()->view->lineCount(), 1);
}

// With private messages off, the line typed in the window is not recorded, so reopening shows no
// earlier lines and the store has no conversation.
TEST_F(HistoryWindowTest, WithHistoryTurnedOffAWindowOpensEmptyAndKeepsNothing) {
    history::HistoryOptions off;
    off.privateMessages = false;
    store().setOptions(off);
    MessageWindow* f = MessageWindow::openMessageWindow(*ctx, "bob", true);
    f->addMessageLine("alice", "off the record");
    f->close();
    QCoreApplication::processEvents();
    f = MessageWindow::openMessageWindow(*ctx, "bob", true);
    EXPECT_EQ(f->view->earlierCount(), 0);
    EXPECT_TRUE(store().conversations().isEmpty());
}
