// The contact list and private messages against the real reference server: the client under test with its
// windows, and other users as protocol-level clients.
#include "ContactsFixture.h"
#include "contacts/UiHelpers.h"
#include "support/ServerFixture.h"
#include "support/TestClient.h"

#include <QToolButton>

using korvex::testing::Field;
using korvex::testing::ServerFixture;
using korvex::testing::TestClient;

class ContactsServerTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        service.start();
        for (const char* n : {"alice", "bob", "carol"})
            service.addUser(n);
        service.addContact("alice", "bob");
        service.addContact("alice", "carol");
        service.addContact("bob", "alice");
        startContext("localhost\r\n127.0.0.1\r\n" + QByteArray::number(service.port()) + "\r\n");
    }
    void TearDown() override {
        ContactsTest::TearDown();
        service.stop();
    }
    ServerFixture service;
};

TEST_F(ContactsServerTest, PresenceAndPrivateMessagesBetweenTwoUsers) {
    ContactListWindow* m = logOn("alice");
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(waitFor([&] { return names(m, ContactGroup::OfflineContacts).size() == 2; }));
    EXPECT_EQ(names(m, ContactGroup::OfflineContacts), (QList<QByteArray>{"bob", "carol"}));
    EXPECT_EQ(header(m, ContactGroup::Online), "1 Contact Online");

    auto bob = service.loggedOn("bob");
    ASSERT_TRUE(waitFor([&] { return names(m, ContactGroup::Online).contains("bob"); }));
    EXPECT_EQ(names(m, ContactGroup::OfflineContacts), QList<QByteArray>{"carol"});
    EXPECT_EQ(header(m, ContactGroup::Online), "2 Contacts Online");

    // alice writes to bob: accepted by the server, delivered, receipt.
    MessageWindow* f = MessageWindow::openMessageWindow(*ctx, "bob", true);
    f->memo->setPlainText("hello :-)");
    f->send();
    const auto got = bob->waitFor("PrivMsg");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->field(1), "alice");
    EXPECT_TRUE(got->field(2).contains("hello :-)"));
    EXPECT_EQ(got->field(3), f->windowName());
    ASSERT_TRUE(
        waitFor([&] { return f->statusText() == session::langText(session::TextId::MessageAccepted); }));
    bob->send("RRPrivMsg", {"alice", got->field(3)});
    ASSERT_TRUE(
        waitFor([&] { return f->statusText() == session::langText(session::TextId::MessageDelivered); }));

    // bob writes back with a smiley and types: alice's window shows both; her client answers with a receipt.
    bob->send("Typing", {"bob", "", "alice"});
    ASSERT_TRUE(waitFor([&] { return f->statusText() == "bob is busy typing..."; }));
    bob->send("PrivMsg", {"alice", "bob", "<b>fine :-p</b>", "msg42"});
    ASSERT_TRUE(waitFor([&] { return f->history().size() == 2; }));
    EXPECT_TRUE(f->history()[1].contains("Smile130.gif")) << f->history()[1].constData();
    const auto receipt = bob->waitFor("RRPrivMsg");
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->field(2), "msg42");

    // Blocked: the server keeps bob's messages away; unblocked, they arrive again.
    dialogs.answers = {true, true};
    f->blockButton->click();
    ASSERT_TRUE(isBlocked(*ctx, "bob"));
    ASSERT_TRUE(waitFor([&] { return header(m, ContactGroup::Online) == "2 Contacts Online"; }));
    EXPECT_EQ(m->tree->data(m->tree->index(1, 0, m->tree->groupIndex(ContactGroup::Online))).toString(),
              "bob [blocked]");
    waitFor([] { return false; }, 300); // the list reaches the server
    bob->send("PrivMsg", {"alice", "bob", "blocked?", "msg42"});
    waitFor([] { return false; }, 300);
    EXPECT_EQ(f->history().size(), 2);
    dialogs.answers = {true};
    askUnblock(*ctx, "bob");
    waitFor([] { return false; }, 300);
    bob->send("PrivMsg", {"alice", "bob", "and now?", "msg42"});
    ASSERT_TRUE(waitFor([&] { return f->history().size() == 3; }));

    // bob leaves: back to the offline group.
    bob->disconnect();
    ASSERT_TRUE(waitFor([&] { return names(m, ContactGroup::OfflineContacts).contains("bob"); }));
    EXPECT_FALSE(names(m, ContactGroup::Online).contains("bob"));
}

TEST_F(ContactsServerTest, SearchAddProfileAndContactRemoval) {
    ContactListWindow* m = logOn("alice");
    ASSERT_NE(m, nullptr);
    auto carol = service.loggedOn("carol");
    ASSERT_TRUE(waitFor([&] { return names(m, ContactGroup::Online).contains("carol"); }));

    FindUserDialog* add = FindUserDialog::open(*ctx);
    add->nickEdit->setText("bob");
    add->find();
    ASSERT_TRUE(waitFor([&] { return add->addTable.recordCount() >= 1; }));
    EXPECT_EQ(add->addTable.valueAt(0, "Name"), "bob");

    // "My Info": the own profile in the edit layout.
    ctx->connection.send("GetInfo", {"alice"});
    ASSERT_TRUE(waitFor([&] { return ui().profileWindow != nullptr; }));
    EXPECT_TRUE(ui().profileWindow->editLayout());
    EXPECT_EQ(ui().profileWindow->passwordEdit->text(), "secret1");

    // Removing carol from the contact list: she stays online, no longer bold.
    m->nodeReleased(m->tree->index(1, 0, m->tree->groupIndex(ContactGroup::Online)), Qt::LeftButton);
    ASSERT_EQ(m->selectedOnline, "carol");
    ASSERT_TRUE(m->online.delCList->isVisible());
    m->online.delCList->trigger();
    ASSERT_TRUE(waitFor([&] {
        return m->tree->node(m->tree->index(1, 0, m->tree->groupIndex(ContactGroup::Online)))
                   ->onContactList == "0";
    }));
    EXPECT_TRUE(names(m, ContactGroup::Online).contains("carol"));
}

TEST_F(ContactsServerTest, TypedTextArrivesAsTypedAndRefusalsReachTheWindow) {
    ContactListWindow* m = logOn("alice");
    ASSERT_NE(m, nullptr);
    auto bob = service.loggedOn("bob");
    ASSERT_TRUE(waitFor([&] { return names(m, ContactGroup::Online).contains("bob"); }));

    // Characters the code page lacks travel as references, typed references and markup as text; the other
    // side shows exactly what was typed, and so does the own line.
    const QString typed = QString::fromUtf8("\u65E5\u672C\u8A9E \U0001F600 &lt; &amp; <b> \u00A9");
    MessageWindow* f = MessageWindow::openMessageWindow(*ctx, "bob", true);
    const auto shown = [f](int line) { return f->view->lineText(line).remove(QChar(0x2028)).trimmed(); };
    f->memo->setPlainText(typed);
    f->send();
    const auto got = bob->waitFor("PrivMsg");
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(
        got->field(2).contains("&#26085;&#26412;&#35486; &#128512; &amp;lt; &amp;amp; &lt;b&gt; &#169;"))
        << got->field(2).constData();
    EXPECT_EQ(shown(0), "alice: " + typed);
    bob->send("PrivMsg", {"alice", "bob", got->field(2), "msg7"});
    ASSERT_TRUE(waitFor([&] { return f->history().size() == 2; }));
    EXPECT_EQ(shown(1), "bob: " + typed);

    // carol is offline: the server refuses the message, and the window says so instead of "Sending...".
    MessageWindow* g = MessageWindow::openMessageWindow(*ctx, "carol", false);
    g->memo->setPlainText("are you there?");
    g->send();
    EXPECT_EQ(g->statusText(), session::langText(session::TextId::MessageSending));
    ASSERT_TRUE(
        waitFor([&] { return g->statusText() != session::langText(session::TextId::MessageSending); }));
    EXPECT_EQ(g->statusText(), "carol is not online; the message was not delivered.");
    ASSERT_TRUE(waitFor([&] { return !dialogs.shown.isEmpty(); }));
    EXPECT_EQ(dialogs.texts().last(), "carol is not online; the message was not delivered.");

    // A message that is taken still ends "accepted", even with the refusal of another one before it.
    f->memo->setPlainText("still here");
    f->send();
    ASSERT_TRUE(
        waitFor([&] { return f->statusText() == session::langText(session::TextId::MessageAccepted); }));

    // carol is a contact already: the message window's add button says so and sends nothing.
    dialogs.shown.clear();
    g->addButton->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"carol is already in your contact list."});
}

TEST_F(ContactsServerTest, LostServerKeepsTheListsMarkedAndRefusesToSendUntilBack) {
    ContactListWindow* m = logOn("alice");
    ASSERT_NE(m, nullptr);
    auto bob = service.loggedOn("bob");
    ASSERT_TRUE(waitFor([&] { return names(m, ContactGroup::Online).contains("bob"); }));
    MessageWindow* f = MessageWindow::openMessageWindow(*ctx, "bob", true);

    bob.reset();
    service.restart();
    ASSERT_TRUE(waitFor([&] { return !ctx->connection.active(); }));
    // The lists show what they held, marked as not current; every window says that the connection is lost.
    EXPECT_EQ(names(m, ContactGroup::Online), (QList<QByteArray>{"alice", "bob"}));
    EXPECT_EQ(names(m, ContactGroup::OfflineContacts), QList<QByteArray>{"carol"});
    EXPECT_EQ(header(m, ContactGroup::Online), "2 Contacts Online (not connected)");
    EXPECT_TRUE(m->windowTitle().contains(session::kNotConnectedNotice));
    EXPECT_EQ(f->statusText(), session::kNotConnectedNotice);
    // Sending is refused with the reason; the text stays in the box.
    f->memo->setPlainText("are you there?");
    f->send();
    EXPECT_EQ(f->statusText(), session::kNotSentNotConnected);
    EXPECT_EQ(f->memo->toPlainText(), "are you there?");
    EXPECT_EQ(f->history().size(), 0);
    MessageWindow* g =
        MessageWindow::openMessageWindow(*ctx, "carol", false); // opened while the connection is lost
    EXPECT_EQ(g->statusText(), session::kNotConnectedNotice);

    // The retry finds the server again: the lists are the server's, the windows plain again.
    advance(10000);
    ASSERT_TRUE(waitFor([&] { return ctx->state.sessionOnline(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return names(m, ContactGroup::OfflineContacts).size() == 2; }));
    EXPECT_EQ(names(m, ContactGroup::Online), QList<QByteArray>{"alice"});
    EXPECT_EQ(header(m, ContactGroup::Online), "1 Contact Online");
    EXPECT_EQ(m->windowTitle(), "alice");
    EXPECT_TRUE(f->statusText().isEmpty());
    EXPECT_TRUE(g->statusText().isEmpty());
    auto bobAgain = service.loggedOn("bob");
    f->send();
    const auto got = bobAgain->waitFor("PrivMsg");
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->field(2).contains("are you there?"));
}
