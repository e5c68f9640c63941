/*
 * Tests the contact list window, the message windows and the search, block list, profile and
 * invitation dialogs through the ContactsTest fixture. Most tests push protocol commands into the
 * client with feed() and then check the tree, the tables and the windows. Others call connect()
 * and work against a scripted server whose count() and received() show what the client sent out.
 * Timers are driven by advance(), and questions are answered from dialogs.answers while every
 * shown text is recorded for dialogs.texts(). MessageWindow::allWindows() and
 * MessageWindowRegistry show which windows exist and under which peer.
 */
#include "ContactsFixture.h"
#include "chat/FaceBox.h"
#include "chat/SendBox.h"
#include "shell/Shell.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>

TEST_F(ContactsTest, PresenceTransitionsAndHeaderCounts) {
    ContactListWindow* m = showMain();
    EXPECT_EQ(header(m, ContactGroup::Online), "1 Contact Online"); // the own user counts; singular
    EXPECT_EQ(header(m, ContactGroup::OfflineContacts), "0 Contacts Offline");

    // "CLOffLine" puts a contact into the offline group, as both a table row and a tree node.
    feed("CLOffLine", {"Bob"});
    EXPECT_EQ(names(m, ContactGroup::OfflineContacts), QList<QByteArray>{"Bob"});
    feed("CLOnLine", {"bob", "276", "M", "30", "", "", "", "", "255", "1"}); // table lookups ignore case
    EXPECT_EQ(names(m, ContactGroup::Online), (QList<QByteArray>{"alice", "bob"}));
    // The tree matches exactly: "bob" does not remove the node written "Bob".
    EXPECT_EQ(names(m, ContactGroup::OfflineContacts), QList<QByteArray>{"Bob"});
    // The offline table row is gone because table lookups ignore case, so "bob" matched "Bob".
    EXPECT_EQ(ContactList::of(*ctx).offlineContacts.recordCount(), 0);
    EXPECT_EQ(header(m, ContactGroup::Online), "2 Contacts Online");
    // The header reads 0 while the node "Bob" is still shown, so the offline count follows the
    // table's row count and not the tree's nodes.
    EXPECT_EQ(header(m, ContactGroup::OfflineContacts), "0 Contacts Offline");

    // A plain "OnLine" adds a user who is not a contact; rows keep their order of arrival: alice
    // 0, bob 1, carol 2.
    feed("OnLine", {"carol", "840", "F", "22"});
    feed("OnLine", {"alice"}); // the own nickname changes nothing
    // An empty nickname is dropped just like the own one, so no blank node appears.
    feed("OnLine", {""});
    EXPECT_EQ(names(m, ContactGroup::Online), (QList<QByteArray>{"alice", "bob", "carol"}));

    // "OnLine" for a known contact keeps its mark.
    feed("OnLine", {"BOB", "276", "M", "30"});
    // locate() makes bob's row the current record, and value("CL") reads the current record;
    // without it the mark of some other row would be checked.
    ASSERT_TRUE(ContactList::of(*ctx).onlineUsers.locate("Name", "bob", Qt::CaseInsensitive));
    EXPECT_EQ(ContactList::of(*ctx).onlineUsers.value("CL"), "1");
    // Row 1 under the Online group is bob, following the order of arrival.
    EXPECT_EQ(m->tree->node(m->tree->index(1, 0, m->tree->groupIndex(ContactGroup::Online)))->onContactList,
              "1");

    // "SetUColor" updates the colour of the existing node; carol sits at row 2.
    feed("SetUColor", {"carol", "255"});
    EXPECT_EQ(m->tree->node(m->tree->index(2, 0, m->tree->groupIndex(ContactGroup::Online)))->color, 255u);

    // "RDelCList" only clears the contact mark: bob stays in the Online group with onContactList
    // "0".
    feed("RDelCList", {"bob"});
    EXPECT_EQ(m->tree->node(m->tree->index(1, 0, m->tree->groupIndex(ContactGroup::Online)))->onContactList,
              "0");
    feed("CLOnLine", {"carol"}); // already online: becomes a contact, no alert
    EXPECT_EQ(m->tree->node(m->tree->index(2, 0, m->tree->groupIndex(ContactGroup::Online)))->onContactList,
              "1");

    // carol leaves as a contact, so she moves to the offline group; bob is no longer a contact
    // after RDelCList, so "OffLine" just takes him out of Online.
    feed("CLOffLine", {"carol"});
    feed("OffLine", {"bob"});
    EXPECT_EQ(names(m, ContactGroup::Online), QList<QByteArray>{"alice"});
    EXPECT_EQ(names(m, ContactGroup::OfflineContacts), (QList<QByteArray>{"Bob", "carol"}));
    // Two offline nodes but "1 Contact Offline": the stale "Bob" node has no table row and is not
    // counted, only carol is.
    EXPECT_EQ(header(m, ContactGroup::OfflineContacts), "1 Contact Offline");
    // "RDelCList" for an offline contact removes her node from the offline group altogether.
    feed("RDelCList", {"carol"});
    EXPECT_EQ(names(m, ContactGroup::OfflineContacts), QList<QByteArray>{"Bob"});
}

TEST_F(ContactsTest, ContactAlertOnlyForNewContactsWithTheFlag) {
    showMain();
    QList<QString> alerts;
    // Every alert raised during this test has to be of the contact kind.
    QObject::connect(ctx.get(), &session::ClientContext::alertRequested, [&](int which, const QString& t) {
        EXPECT_EQ(which, session::kContactAlert);
        alerts.append(t);
    });
    // The tenth field "1" asks for an alert, and dave is new, so this is the one alert expected.
    feed("CLOnLine", {"dave", "", "", "", "", "", "", "", "", "1"});
    // dave is already online, so the same command with the flag raises no second alert.
    feed("CLOnLine", {"dave", "", "", "", "", "", "", "", "", "1"});
    // The flag "0" raises no alert even for a new user.
    feed("CLOnLine", {"ed", "", "", "", "", "", "", "", "", "0"});
    // The own nickname raises no alert, even written in other letters.
    feed("CLOnLine", {"ALICE", "", "", "", "", "", "", "", "", "1"});
    EXPECT_EQ(alerts, QList<QString>{"dave has just logged in"});
}

// A message to a closed window is told to the desktop (a new window only, the sender only); clicking a log-on
// or message alert opens the message window of the user it names.
TEST_F(ContactsTest, MessageAlertsAndClicksOnAlerts) {
    showMain();
    QList<std::pair<int, QString>> alerts;
    QObject::connect(ctx.get(), &session::ClientContext::alertRequested, [&](int which, const QString& t) {
        alerts.append({which, t});
    });
    // The first message opens a new window and raises one message alert naming the sender, not the
    // text.
    feed("PrivMsg", {"bob", "secret plans", "msg7"});
    // The window for bob is open now, so the second message raises no alert.
    feed("PrivMsg", {"bob", "more", "msg7"});
    EXPECT_EQ(alerts,
              (QList<std::pair<int, QString>>{{session::kMessageAlert, "bob has sent you a message"}}));
    // Every window is deleted so that the clicks below start from none; processEvents lets the
    // events queued by the deletions run first.
    for (MessageWindow* f : MessageWindow::allWindows())
        delete f;
    QCoreApplication::processEvents();

    feed("OnLine", {"carol", "276", "1", "30", "0"});
    // A click on a log-on alert opens a window for the nickname at the start of the text.
    emit windows().alertClicked(session::kContactAlert, "carol has just logged in");
    emit windows().alertClicked(session::kVoicemailAlert, "dave has just sent you a voicemail");
    // After the voicemail click there is still only carol's window, so that click added none.
    ASSERT_EQ(MessageWindow::allWindows().size(), 1);
    EXPECT_EQ(MessageWindow::allWindows()[0]->Peer(), "carol");
    emit windows().alertClicked(session::kContactAlert, "carol has just logged in");
    EXPECT_EQ(MessageWindow::allWindows().size(), 1); // the open one comes to the front
}

TEST_F(ContactsTest, BlockedMarksAndUserMenus) {
    ContactListWindow* m = showMain();
    // bob is an online contact and carol an online non-contact; this is the input for the two menu
    // cases below.
    feed("CLOnLine", {"bob"});
    feed("OnLine", {"carol"});
    // The received list writes "BOB", yet bob's node gets the mark, because the block check
    // ignores case.
    feed("RGetBList", {"BOB\r\n"});
    const QModelIndex bob = m->tree->index(1, 0, m->tree->groupIndex(ContactGroup::Online));
    EXPECT_EQ(m->tree->data(bob).toString(), "bob [blocked]");

    // Releasing the left button on a user node selects it and sets which menu entries show; for a
    // blocked contact that is delete and unblock, but not add, block or invite.
    m->nodeReleased(bob, Qt::LeftButton);
    EXPECT_EQ(m->selectedOnline, "bob");
    EXPECT_TRUE(m->online.delCList->isVisible());
    EXPECT_FALSE(m->online.addCList->isVisible());
    EXPECT_FALSE(m->online.block->isVisible());
    EXPECT_TRUE(m->online.unblock->isVisible());
    EXPECT_FALSE(m->online.invite->isVisible());

    // Unblocking asks one question, so one scripted answer is enough; the label drops the "
    // [blocked]" suffix at once.
    dialogs.answers = {true};
    m->online.unblock->trigger();
    EXPECT_EQ(m->tree->data(bob).toString(), "bob");
    EXPECT_EQ(dialogs.texts(), QStringList{"Remove user \"bob\" from block list - are you sure?"});

    m->nodeReleased(m->tree->index(2, 0, m->tree->groupIndex(ContactGroup::Online)), Qt::LeftButton);
    EXPECT_TRUE(m->online.addCList->isVisible());
    EXPECT_FALSE(m->online.delCList->isVisible());
    // Blocking uses two dialogs: the question and then the notice whose text is checked below.
    dialogs.answers = {true, true};
    m->online.block->trigger();
    EXPECT_TRUE(isBlocked(*ctx, "carol"));
    EXPECT_EQ(
        dialogs.texts().last(),
        "User \"carol\" has been added to your block list and may no longer send you private messages.");

    // The own entry: only the nickname and "User Info"; a double click opens nothing.
    m->nodeReleased(m->tree->index(0, 0, m->tree->groupIndex(ContactGroup::Online)), Qt::LeftButton);
    // Row 0 of the Online group is the own user, who is always listed first.
    EXPECT_EQ(m->selectedOnline, "alice");
    for (QAction* a : {m->online.sendMessage, m->online.sendVoicemail, m->online.delCList, m->online.addCList,
                       m->online.invite, m->online.block, m->online.unblock})
        EXPECT_FALSE(a->isVisible()) << a->text().toStdString();
    EXPECT_TRUE(m->online.userInfo->isVisible());
    // A double click acts on the current selection, which is the own entry, so no window opens.
    m->nodeDoubleClicked();
    EXPECT_TRUE(MessageWindow::allWindows().isEmpty());

    // A header click only folds the group.
    const QModelIndex header = m->tree->groupIndex(ContactGroup::Online);
    EXPECT_TRUE(m->userListView->isExpanded(header));
    // Releasing on a group header toggles its expansion and leaves no user selected.
    m->nodeReleased(header, Qt::LeftButton);
    EXPECT_FALSE(m->userListView->isExpanded(header));
    EXPECT_TRUE(m->selectedOnline.isEmpty());

    // A double click on another user opens one window; again brings the same one forward.
    m->nodeReleased(bob, Qt::LeftButton);
    // The second double click finds the open window for bob, so the window list and the registry
    // stay at one entry each.
    m->nodeDoubleClicked();
    m->nodeDoubleClicked();
    ASSERT_EQ(MessageWindow::allWindows().size(), 1);
    EXPECT_EQ(MessageWindow::allWindows()[0]->Peer(), "bob");
    EXPECT_EQ(MessageWindowRegistry::of(*ctx).count(), 1);
}

TEST_F(ContactsTest, TwoSpellingsOfOneNameInTablesAndTree) {
    ContactListWindow* m = showMain();
    feed("OnLine", {"Dan"});
    // The second spelling finds the existing row because the table ignores case, and so no node is
    // added.
    feed("OnLine", {"dan"}); // the table holds one user ignoring case: no second node
    EXPECT_EQ(names(m, ContactGroup::Online), (QList<QByteArray>{"alice", "Dan"}));
    m->tree->deleteContactNode(ContactGroup::Online, "dan"); // the tree matches exactly
    EXPECT_EQ(names(m, ContactGroup::Online), (QList<QByteArray>{"alice", "Dan"}));
    feed("OffLine", {"DAN"}); // the table row goes; the node written "Dan" stays (exact tree match)
    // The one row left is alice's own; dan's row went although the node stays.
    EXPECT_EQ(ContactList::of(*ctx).onlineUsers.recordCount(), 1);
    EXPECT_EQ(names(m, ContactGroup::Online), (QList<QByteArray>{"alice", "Dan"}));
}

TEST_F(ContactsTest, BulletinShowsEachTextOnceInOrder) {
    ContactListWindow* m = showMain();
    // Each "RGetBInfo" adds a text; the first one is shown at once and starts the rotation.
    feed("RGetBInfo", {"first"});
    feed("RGetBInfo", {"second"});
    EXPECT_TRUE(m->bulletinRunning());
    EXPECT_EQ(m->bulletinPanel->text(), "first");
    // After 60 seconds the next text shows; with none left after it, the rotation stops instead of
    // wrapping round.
    advance(60000);
    EXPECT_EQ(m->bulletinPanel->text(), "second");
    EXPECT_FALSE(m->bulletinRunning());
    feed("RGetBInfo", {"third"}); // the idle panel starts again from the first row
    EXPECT_TRUE(m->bulletinRunning());
}

TEST_F(ContactsTest, PositionFileWrittenOnCloseAndUsedAtTheNextShow) {
    ContactListWindow* m = showMain();
    // Deleting the window is what writes position.dat, so the geometry is set just before it.
    m->setGeometry(40, 30, 300, 460);
    delete m;
    EXPECT_EQ(shell::Shell::of(*ctx).mainWindow, nullptr);
    const QByteArray stored = readAppFile("position.dat");
    // The file holds four 16-bit little-endian values: width, height, left, top, here 300, 460, 40
    // and 30, built the same way encodePosition builds them.
    ASSERT_EQ(stored.size(), 8);
    EXPECT_EQ(stored, encodePosition(QRect(40, 30, 300, 460)));
}

// Minimising and the frame's close button (answered "No") hide the window in the tray; a desktop without a
// tray keeps it on the task bar, minimised, where the user can find it again.
TEST_F(ContactsTest, MinimiseAndCloseKeepTheWindowReachableWithoutATray) {
    struct Case {
        const char* name;
        bool tray;
        bool visible;
    };
    // With a tray the window hides and is not minimised; without one it stays visible and
    // minimised on the task bar.
    for (const Case& c : {Case{"tray", true, false}, Case{"no tray", false, true}}) {
        SCOPED_TRACE(c.name);
        // The fixture's tray flag chooses whether the desktop offers a tray for the window shown
        // next.
        tray = c.tray;
        ContactListWindow* m = showMain();
        m->setWindowState(Qt::WindowMinimized); // as the window manager reports it
        EXPECT_EQ(m->isVisible(), c.visible);
        EXPECT_EQ(m->isMinimized(), c.visible);
        m->showNormal();
        dialogs.answers = {false};
        // The close button is answered "No" through the scripted answer, so the window is only put
        // away, as in the minimise case.
        m->closeButtonClicked();
        EXPECT_EQ(m->isVisible(), c.visible);
        EXPECT_EQ(m->isMinimized(), c.visible);
        // Answering "No" never ends the program, so the termination counter stays 0.
        EXPECT_EQ(terminated, 0);
        // Each case deletes its window so that showMain() builds a fresh one for the next case.
        delete m;
    }
}

TEST_F(ContactsTest, IncomingPrivateMessagesOpenOrFlashWindows) {
    ContactListWindow* m = showMain();
    Q_UNUSED(m);
    // Read before the event loop runs: the offscreen platform activates every new window, which stops the
    // blink.
    ctx->connection.onFrame(
        net::encodeCommandRaw(net::makeCommand("PrivMsg", {"bob", "<b>hi :-)</b>", "msg7"})));
    // The window opens during onFrame itself, before any event loop runs, so it can be checked
    // while it still flashes.
    ASSERT_EQ(MessageWindow::allWindows().size(), 1);
    MessageWindow* f = MessageWindow::allWindows()[0];
    EXPECT_EQ(f->Peer(), "bob");
    EXPECT_TRUE(f->flashing());
    // The registry keys the window by the exact peer name and keeps its flashing state in step
    // with the window.
    const QByteArray bobWindow = MessageWindowRegistry::of(*ctx).windowOf("bob", Qt::CaseSensitive);
    ASSERT_FALSE(bobWindow.isEmpty());
    EXPECT_TRUE(MessageWindowRegistry::of(*ctx).isFlashing(bobWindow));
    EXPECT_EQ(f->statusText(), session::langText(session::TextId::MessageReceived));
    ASSERT_EQ(f->history().size(), 1);
    // The sender's name is shown bold in #800000, and then comes the message markup as received.
    EXPECT_TRUE(f->history()[0].startsWith("<font size=\"3\" color=\"#800000\"><b>bob</b></font>: <b>hi "));
    EXPECT_TRUE(f->history()[0].endsWith("</b><br> "));

    // Exact lookup: another spelling opens a second window.
    feed("PrivMsg", {"BOB", "again", "msg8"});
    // "BOB" is not "bob" for the window lookup, so a second window opens; bob's next message still
    // goes to f.
    EXPECT_EQ(MessageWindow::allWindows().size(), 2);
    feed("PrivMsg", {"bob", "third", "msg7"});
    EXPECT_EQ(f->history().size(), 2);

    // Closing one of the two windows keeps the other's registration.
    MessageWindow* second = MessageWindow::allWindows()[1];
    // close() followed by processEvents lets the closing reach the registry before it is checked.
    second->close();
    QCoreApplication::processEvents();
    // Only the closed window's entry goes; bob's entry stays, so his next message still finds f
    // and no third window opens.
    EXPECT_EQ(MessageWindowRegistry::of(*ctx).peers(), QList<QByteArray>{"bob"});
    feed("PrivMsg", {"bob", "fourth", "msg7"});
    EXPECT_EQ(f->history().size(), 3);
    EXPECT_EQ(MessageWindow::allWindows().size(), 1);
}

TEST_F(ContactsTest, UntrustedMessageHtmlIsFilteredBeforeTheView) {
    showMain();
    feed("PrivMsg",
         {"eve", "<script>x()</script><img src=\"file:///etc/passwd\"><a href=\"javascript:y\">z</a>",
          "msg1"});
    MessageWindow* f = MessageWindow::allWindows().value(0);
    ASSERT_NE(f, nullptr);
    const QByteArray line = f->history()[0];
    // The script tag is escaped into text, and the image source and the link target are dropped
    // from the line as a whole.
    EXPECT_FALSE(line.contains("<script")) << line.constData();
    EXPECT_FALSE(line.contains("/etc/passwd"));
    EXPECT_FALSE(line.contains("javascript"));
    EXPECT_TRUE(line.contains("&lt;script&gt;"));
}

TEST_F(ContactsTest, TypingNoticesOfOneToFourUsersLapseWithTheClock) {
    showMain();
    feed("PrivMsg", {"ann", "hello", "msg1"});
    MessageWindow* f = MessageWindow::allWindows().value(0);
    ASSERT_NE(f, nullptr);
    // The typing handler finds windows by the exact peer name; the window shows the notices of every typist.
    feed("Typing", {"ann", "", "alice"});
    EXPECT_EQ(f->statusText(), "ann is busy typing...");
    f->setTyping("bob", false);
    f->setTyping("cy", false);
    // Up to three typists are named and joined as "a, b and c"; the fourth one switches to a
    // count.
    EXPECT_EQ(f->statusText(), "ann, bob and cy are busy typing...");
    f->setTyping("di", false);
    EXPECT_EQ(f->statusText(), "4 folks are busy typing...");
    // A fourth field "0" ends ann's notice only, and the other three stay.
    feed("Typing", {"ann", "", "alice", "0"});
    EXPECT_EQ(f->statusText(), "bob, cy and di are busy typing...");
    // The notices set through setTyping lapse between 2 and 4 seconds: still shown at 2000 ms,
    // gone at 4000 ms.
    advance(2000);
    EXPECT_EQ(f->statusText(), "bob, cy and di are busy typing...");
    advance(2000);
    EXPECT_EQ(f->statusText(), "");
    // "Ann" matches no window exactly, so the empty status stays as it is.
    feed("Typing", {"Ann", "", "alice"}); // no window for this spelling
    EXPECT_EQ(f->statusText(), "");
}

TEST_F(ContactsTest, HistoryKeepsTheNewestThousandLines) {
    showMain();
    auto* f = MessageWindow::openMessageWindow(*ctx, "bob", true);
    // 1001 lines go into a history capped at 1000, so the first one, line1, is dropped.
    for (int i = 1; i <= 1001; ++i)
        f->addMessageLine("bob", "line" + QByteArray::number(i));
    EXPECT_EQ(f->history().size(), 1000);
    EXPECT_TRUE(f->history().first().contains("line2<br>"));
    EXPECT_EQ(f->view->lineCount(), 1000);
    EXPECT_TRUE(f->view->lineText(0).contains("line2"));
    EXPECT_TRUE(f->view->lineText(999).contains("line1001"));
    // Clearing leaves a single history line, and the view shows at most one line.
    f->clearMyTextChat();
    EXPECT_EQ(f->history().size(), 1);
    EXPECT_LE(f->view->lineCount(), 1);
}

TEST_F(ContactsTest, PrivateMessageExchangeAgainstAPeer) {
    connect();
    auto* f = MessageWindow::openMessageWindow(*ctx, "bob", true);
    // Only line breaks: nothing goes out.
    for (const char* text : {"\n", "\n\n", "\n\n\n"}) {
        f->memo->setPlainText(text);
        f->send();
    }
    f->memo->setPlainText("a < b :-p \xae");
    // Return does not send at once; the text goes out after a 100 ms timer, which advance() runs.
    QTest::keyClick(f->memo, Qt::Key_Return);
    advance(100); // Enter sends after 100 ms
    ASSERT_TRUE(waitFor([&] { return server.count("PrivMsg") == 1; }));
    // Field 1 is the recipient, 2 the sender, 3 the message markup and 4 the name of the sending
    // window.
    const net::ParsedCommand sent = received("PrivMsg")[0];
    EXPECT_EQ(sent.field(1), "bob");
    EXPECT_EQ(sent.field(2), "alice");
    EXPECT_TRUE(sent.field(3).contains("a &lt; b :-p "));
    // "<" goes out escaped as "&lt;", and the raw byte at the end does not go out as it was typed.
    EXPECT_FALSE(sent.field(3).contains('\xae'));
    EXPECT_EQ(sent.field(4), f->windowName());
    EXPECT_EQ(f->statusText(), session::langText(session::TextId::MessageSending));
    // Once sent, the box is empty, the status reads "sending", and the own line is drawn in
    // #000080.
    EXPECT_TRUE(f->memo->toPlainText().isEmpty());
    ASSERT_EQ(f->history().size(), 1);
    EXPECT_TRUE(f->history()[0].contains("#000080"));

    // The server's answer carries the window name in its third field; that is how it reaches this
    // window.
    server.send("RPrivMsg", {"", "", f->windowName()});
    ASSERT_TRUE(
        waitFor([&] { return f->statusText() == session::langText(session::TextId::MessageAccepted); }));
    server.send("RRPrivMsg", {"bob", f->windowName()});
    ASSERT_TRUE(
        waitFor([&] { return f->statusText() == session::langText(session::TextId::MessageDelivered); }));

    // The recipient's side: a receipt before the message is shown.
    server.send("PrivMsg", {"carol", "yo", "msg99"});
    // A received message is answered with "RRPrivMsg" giving the sender and the message id, here
    // carol and msg99.
    ASSERT_TRUE(waitFor([&] { return server.count("RRPrivMsg") == 1; }));
    EXPECT_EQ(received("RRPrivMsg")[0].field(1), "carol");
    EXPECT_EQ(received("RRPrivMsg")[0].field(2), "msg99");

    // Typing notices: the first key sends one, keys within 4 seconds none, a key after a pause again.
    const int before = server.count("Typing");
    // The first key sends a notice and B, within 4 seconds, sends none; after 4001 ms C sends
    // again, which makes two in all.
    QTest::keyClick(f->memo, Qt::Key_A);
    QTest::keyClick(f->memo, Qt::Key_B);
    advance(4001);
    QTest::keyClick(f->memo, Qt::Key_C);
    ASSERT_TRUE(waitFor([&] { return server.count("Typing") == before + 2; }));
    // Field 3 of the typing notice is the peer of the window.
    EXPECT_EQ(received("Typing").last().field(3), "bob");
}

TEST_F(ContactsTest, SearchListsResultsAndAddsOnlyNewContacts) {
    ContactListWindow* m = connect();
    Q_UNUSED(m);
    FindUserDialog* f = FindUserDialog::open(*ctx);
    // Index 0 is the " " gender entry, which alone counts as no criterion: an error shows and no
    // "Find" is sent.
    f->genderBox->setCurrentIndex(0); // " " alone is no criterion
    f->find();
    EXPECT_EQ(dialogs.texts().value(0), session::langText(session::TextId::SearchCriteriaMissing));
    EXPECT_EQ(server.count("Find"), 0);
    f->ageFromEdit->setText("");
    // The age field drops every key that is not a digit, so "2x-5" becomes "25".
    QTest::keyClicks(f->ageFromEdit, "2x-5");
    EXPECT_EQ(f->ageFromEdit->text(), "25");
    f->nickEdit->setText("bo");
    f->find();
    ASSERT_TRUE(waitFor([&] { return server.count("Find") == 1; }));
    const net::ParsedCommand find = received("Find")[0];
    // Field 4 is the nickname, 5 the gender with " " meaning any, and 6 the lower age.
    EXPECT_EQ(find.field(4), "bo");
    EXPECT_EQ(find.field(5), " ");
    EXPECT_EQ(find.field(6), "25");
    // The button stays disabled until the search is answered.
    EXPECT_FALSE(f->findButton->isEnabled());
    for (const char* n : {"bob", "bobby", "alice"})
        server.send("RFind", {"OK", n, "276", "M", "30", "on", "lobby"});
    ASSERT_TRUE(waitFor([&] { return f->addTable.recordCount() == 3; }));
    EXPECT_EQ(f->gridModel->rowCount(), 3);
    EXPECT_TRUE(f->findButton->isEnabled());
    EXPECT_FALSE(f->addButton->isHidden());
    // The own user and a contact (offline, or online with the contact mark) are not sent, and the box says
    // why; a user who is online but no contact is.
    ContactList::of(*ctx).offlineContacts.append({{"Name", "Bobby"}, {"CL", "1"}});
    ContactList::of(*ctx).onlineUsers.append({{"Name", "bob"}, {"CL", "0"}});
    // Row 2 is alice, the own user; row 1, bobby, matches the offline contact "Bobby" ignoring
    // case; row 0, bob, is online without the mark and so is sent.
    f->grid->selectRow(2);
    dialogs.shown.clear();
    f->addToContactList();
    f->grid->selectRow(1);
    f->addToContactList();
    EXPECT_EQ(dialogs.texts(), (QStringList{"You cannot add yourself to your contact list.",
                                            "bobby is already in your contact list."}));
    f->grid->selectRow(0);
    f->addToContactList();
    ASSERT_TRUE(waitFor([&] { return server.count("AddCList") == 1; }));
    EXPECT_EQ(received("AddCList")[0].field(2), "bob");

    // find() empties the results at once; the "NO" answer brings back the button and hides "add".
    f->find(); // a new search empties the list at once
    EXPECT_EQ(f->addTable.recordCount(), 0);
    server.send("RFind", {"NO"});
    ASSERT_TRUE(waitFor([&] { return f->findButton->isEnabled(); }));
    EXPECT_TRUE(f->addButton->isHidden());
}

TEST_F(ContactsTest, BlockListWindowAndTheListSent) {
    ContactListWindow* m = connect();
    server.send("RGetBList", {"Bob\r\n"});
    ASSERT_TRUE(waitFor([&] { return ContactList::of(*ctx).blockedUsers.recordCount() == 1; }));
    // "BOB" is already listed as "Bob", so nothing is added, yet the list is rebuilt and sent with
    // the listed letters kept.
    setBlocked(*ctx, "BOB", true);
    ASSERT_TRUE(waitFor([&] { return server.count("SetBList") == 1; }));
    EXPECT_EQ(received("SetBList")[0].field(1), "Bob\r\n");
    BlockListDialog* b = BlockListDialog::open(*ctx, m);
    ASSERT_EQ(b->grid->count(), 1);
    b->grid->setCurrentRow(0);
    dialogs.answers = {true};
    // Removing asks for one confirmation and then sends the emptied list as an empty field.
    b->removeSelected();
    ASSERT_TRUE(waitFor([&] { return server.count("SetBList") == 2; }));
    EXPECT_EQ(received("SetBList")[1].field(1), "");
    EXPECT_EQ(b->grid->count(), 0);
    dialogs.shown.clear();
    // With no row selected, removing only shows a notice.
    b->removeSelected();
    EXPECT_EQ(dialogs.texts(), QStringList{"No user selected."});
}

TEST_F(ContactsTest, ProfileViewEditAndForcedPasswordChange) {
    connect();
    ctx->countryTable.append({{"N", "276"}, {"Name", "Germany"}});
    // The fields are name, country code, gender letter, age and two flags; another user's profile
    // opens in the view layout, with the code shown as the country name and "M" as "Male".
    server.send("RGetInfo", {"bob", "276", "M", "30", "0", "N"});
    ASSERT_TRUE(waitFor([&] { return ui().profileWindow != nullptr; }));
    ProfileWindow* f = ui().profileWindow;
    EXPECT_FALSE(f->editLayout());
    EXPECT_EQ(f->viewCountry->text(), "Germany");
    EXPECT_EQ(f->viewGender->text(), "Male");
    f->close();
    QCoreApplication::processEvents();

    // The server demands a new password: modal edit layout; old password and short ones refused.
    server.send("RGetInfo", {"alice", "276", "F", "25", "1", "Y"});
    // This reply names the own user and the server demands a new password, so the window opens as
    // forced and modal.
    ASSERT_TRUE(waitFor([&] { return ui().profileWindow != nullptr && ui().profileWindow->forced(); }));
    f = ui().profileWindow;
    EXPECT_TRUE(f->editLayout());
    EXPECT_EQ(f->passwordLabel->text(), "New Password:");
    EXPECT_TRUE(f->passwordEdit->text().isEmpty());
    EXPECT_TRUE(f->onlyContacts->isChecked());
    dialogs.shown.clear();
    struct Try {
        QString pass, confirm, message;
    };
    // Each try fails on one check: empty fields, a mismatch, five spaces that get the length
    // message, and the password the user logged on with.
    for (const Try& t : {Try{"", "", session::langText(session::TextId::NameOrPasswordMissing)},
                         Try{"abcdef", "abcdeg", "Passwords do not match."},
                         Try{"     ", "     ", "Password must be at least 5 characters in length."},
                         Try{"secret1", "secret1", "New password must be different to previous password."}}) {
        f->passwordEdit->setText(t.pass);
        f->confirmEdit->setText(t.confirm);
        dialogs.shown.clear();
        f->okClicked();
        EXPECT_EQ(dialogs.texts().value(0), t.message);
    }
    f->passwordEdit->setText("fresh99");
    f->confirmEdit->setText("fresh99");
    f->okClicked();
    ASSERT_TRUE(waitFor([&] { return server.count("SetInfo") == 1; }));
    // Field 1 is the name, 3 the country code, 4 the gender word, 6 the new password; fields 7 and
    // 8 send back the two flags as they were received.
    const net::ParsedCommand set = received("SetInfo")[0];
    EXPECT_EQ(set.field(1), "alice");
    EXPECT_EQ(set.field(3), "276");
    EXPECT_EQ(set.field(4), "Female");
    EXPECT_EQ(set.field(6), "fresh99");
    EXPECT_EQ(set.field(7), "1");
    EXPECT_EQ(set.field(8), "Y");
    EXPECT_EQ(terminated, 0);

    // Closing the forced window without a valid change ends the program.
    server.send("RGetInfo", {"alice", "276", "F", "25", "0", "Y"});
    ASSERT_TRUE(waitFor([&] { return ui().profileWindow != nullptr && ui().profileWindow->forced(); }));
    // Closing a forced window without a valid change ends the program after telling the user so.
    ui().profileWindow->close();
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(dialogs.texts().contains("Your password was not changed - this application will terminate"));
}

// A profile without country, gender or age showed the first country and "Female" and saved them on OK.
TEST_F(ContactsTest, ProfileKeepsWhatIsNotGivenEmpty) {
    connect();
    ctx->countryTable.append({{"N", "004"}, {"Name", "Afghanistan"}});
    ctx->countryTable.append({{"N", "276"}, {"Name", "Germany"}});
    struct Case {
        QByteArray country, sex, age;
        QString shownCountry, shownGender, shownAge;
        QByteArray sentCountry;
    };
    // Empty or unknown values are shown empty and sent back empty; "4" is shown as Afghanistan and
    // sent as "004", the form the table stores.
    const Case cases[] = {
        {"", "", "0", "", "", "", ""},
        {"0", "X", "", "", "", "", ""},
        {"4", "F", "29", "Afghanistan", "Female", "29", "004"},
        {"276", "M", "41", "Germany", "Male", "41", "276"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country.toStdString() + "/" + c.sex.toStdString());
        // The received commands are cleared so that each case sees its own single "SetInfo".
        server.received.clear();
        // Someone else's profile: the view layout.
        server.send("RGetInfo", {"bob", c.country, c.sex, c.age, "0", "N"});
        ASSERT_TRUE(waitFor([&] { return ui().profileWindow != nullptr; }));
        EXPECT_EQ(ui().profileWindow->viewCountry->text(), c.shownCountry);
        EXPECT_EQ(ui().profileWindow->viewGender->text(), c.shownGender);
        EXPECT_EQ(ui().profileWindow->viewAge->text(), c.shownAge);
        ui().profileWindow->close();
        QCoreApplication::processEvents();
        // The own profile: OK sends back exactly what was there.
        server.send("RGetInfo", {"alice", c.country, c.sex, c.age, "0", "N"});
        ASSERT_TRUE(waitFor([&] { return ui().profileWindow != nullptr; }));
        ProfileWindow* f = ui().profileWindow;
        EXPECT_EQ(f->countryBox->currentText(), c.shownCountry);
        EXPECT_EQ(f->genderBox->currentText(), c.shownGender);
        EXPECT_EQ(f->ageEdit->text(), c.shownAge);
        f->okClicked();
        ASSERT_TRUE(waitFor([&] { return server.count("SetInfo") == 1; }));
        const net::ParsedCommand set = received("SetInfo")[0];
        EXPECT_EQ(set.field(3), c.sentCountry);
        // Gender and age go out exactly as the window shows them, which is empty when the profile
        // gave none.
        EXPECT_EQ(set.field(4), c.shownGender.toLatin1());
        EXPECT_EQ(set.field(5), c.shownAge.toLatin1());
        QCoreApplication::processEvents();
    }
}

TEST_F(ContactsTest, ProfileRefusesABadAgeAndEscCancels) {
    connect();
    server.send("RGetInfo", {"alice", "", "M", "30", "0", "N"});
    ASSERT_TRUE(waitFor([&] { return ui().profileWindow != nullptr; }));
    ProfileWindow* f = ui().profileWindow;
    // Refused ages: letters, a negative number, more than 150, and a space inside the digits;
    // after each one the window stays open.
    for (const char* age : {"abc-999", "-5", "999", "3 3"}) {
        dialogs.shown.clear();
        f->ageEdit->setText(age);
        f->okClicked();
        EXPECT_EQ(dialogs.texts(), QStringList{"Please enter a valid age (a number from 1 to 150)."}) << age;
        EXPECT_TRUE(f->isVisible());
    }
    f->ageEdit->setText("31");
    // Esc closes the window without sending; the short wait gives any stray "SetInfo" time to
    // arrive.
    QTest::keyClick(f->ageEdit, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return ui().profileWindow == nullptr; }));
    QTest::qWait(50);
    EXPECT_EQ(server.count("SetInfo"), 0);
}

TEST_F(ContactsTest, AdministratorEditsAnotherProfileWithoutTouchingThePassword) {
    connect();
    ctx->state.accountType = session::AccountType::Administrator;
    server.send("RGetInfo", {"bob", "276", "M", "30", "0", "N"});
    ASSERT_TRUE(waitFor([&] { return ui().profileWindow != nullptr; }));
    ProfileWindow* f = ui().profileWindow;
    // An administrator gets the edit layout for another user, with the name editable and the
    // password box empty.
    EXPECT_TRUE(f->editLayout());
    EXPECT_TRUE(f->nameEdit->isEnabled());
    EXPECT_TRUE(f->passwordEdit->text().isEmpty()); // never the administrator's own password
    f->ageEdit->setText("31");
    f->okClicked();
    ASSERT_TRUE(waitFor([&] { return server.count("SetInfo") == 1; }));
    const net::ParsedCommand set = received("SetInfo")[0];
    EXPECT_EQ(set.field(1), "bob");
    EXPECT_EQ(set.field(5), "31");
    // The empty password field leaves the password as it is; field 8 goes out empty as well.
    EXPECT_EQ(set.field(6), ""); // unchanged
    EXPECT_EQ(set.field(8), "");
}

TEST_F(ContactsTest, InvitationChecksAndSending) {
    ContactListWindow* m = connect();
    InviteFriendDialog* f = InviteFriendDialog::open(*ctx, m);
    // The own address is filled in when the dialog opens.
    EXPECT_EQ(f->ownEmailEdit->text(), "alice@example.org");
    struct Try {
        QString name, address, message;
    };
    for (const Try& t : {Try{"   ", "ab@cd.e", "Please enter a valid name."},
                         Try{"Zoe", "a@b.c", "Please enter a valid email address"}}) {
        f->friendNameEdit->setText(t.name);
        f->friendEmailEdit->setText(t.address);
        dialogs.shown.clear();
        f->sendInvitation();
        EXPECT_EQ(dialogs.texts(), QStringList{t.message});
    }
    f->friendNameEdit->setText("Zoe");
    f->friendEmailEdit->setText("ab@cd.e");
    f->ownEmailEdit->setText("me@mine.org");
    dialogs.shown.clear();
    // Sending asks for confirmation and then thanks the user; the two answers cover both dialogs.
    dialogs.answers = {true, true};
    f->sendInvitation();
    ASSERT_TRUE(waitFor([&] { return server.count("InviteAFriend") == 1; }));
    const net::ParsedCommand c = received("InviteAFriend")[0];
    // Field 2 is the friend's name, 3 the friend's address and 5 the own address as edited.
    EXPECT_EQ(c.field(2), "Zoe");
    EXPECT_EQ(c.field(3), "ab@cd.e");
    EXPECT_EQ(c.field(5), "me@mine.org");
    EXPECT_EQ(dialogs.texts().value(0),
              "An invitation to join Korvex will be sent to your friend \"Zoe\" at address "
              "\"ab@cd.e\".\r\rContinue?");
    EXPECT_EQ(dialogs.texts().value(1), "An invitation will be sent to your friend. Thank you.");
    EXPECT_TRUE(f->isHidden());
    // After sending, the dialog is hidden rather than deleted, so showing it again keeps the
    // edited own address.
    f->show();
    EXPECT_EQ(f->ownEmailEdit->text(), "me@mine.org");

    // Without a connection the window says so instead of thanking.
    ctx->connection.setActive(false);
    f->friendNameEdit->setText("Zoe");
    f->friendEmailEdit->setText("ab@cd.e");
    dialogs.shown.clear();
    dialogs.answers = {true};
    f->sendInvitation();
    EXPECT_TRUE(dialogs.texts().value(1).startsWith("The invitation could not be sent"));
    EXPECT_EQ(server.count("InviteAFriend"), 1);
}

TEST_F(ContactsTest, MessageWindowStyleKeysSmileysAndPlacementFiles) {
    showMain();
    writeAppFile("Data/pmform.dat", "40\r\nabc\r\n600\r\n300\r\n");
    writeAppFile("Data/chatcolor.dat", [] {
        chat::ChatStyleFile s;
        s.bold = false;
        s.italic = true;
        s.sizeIndex = 3;
        s.colour = 0x800000;
        s.face = "";
        s.optionFlag = true;
        return s.encode();
    }());
    auto* f = MessageWindow::openMessageWindow(*ctx, "bob", false);
    // Style from the file: blank face falls back to Tahoma; the room window's option byte is kept.
    EXPECT_FALSE(f->textStyle().bold);
    EXPECT_TRUE(f->textStyle().italic);
    // Size index 3 in the style file shows as font size "4".
    EXPECT_EQ(f->textStyle().size, "4");
    EXPECT_EQ(f->textStyle().face, "Tahoma");
    EXPECT_EQ(f->y(), 40);
    EXPECT_EQ(f->size(), QSize(600, 300));
    // A style change writes the file again, keeping the option flag and the size index it read.
    f->boldButton->click();
    const chat::ChatStyleFile saved = chat::ChatStyleFile::decode(readAppFile("Data/chatcolor.dat"));
    EXPECT_TRUE(saved.bold);
    EXPECT_TRUE(saved.optionFlag);
    EXPECT_EQ(saved.sizeIndex, 3);

    // Smiley picker: the shipped pictures, clicking one appends its code.
    QDir().mkpath(home.filePath("WebPages/Images"));
    QFile::copy(KORVEX_SOURCE_DATA_DIR "/WebPages/Images/Smile130.gif",
                home.filePath("WebPages/Images/Smile130.gif"));
    auto* g = MessageWindow::openMessageWindow(*ctx, "carol", true);
    // Each picker button is named after its picture file without the extension.
    auto* button = g->smileyPicker->findChild<QToolButton*>("Smile130");
    ASSERT_NE(button, nullptr);
    g->memo->setPlainText("hi ");
    button->click();
    EXPECT_EQ(g->memo->toPlainText(), "hi :-p");

    // Ctrl+Enter breaks the line; Esc closes and the place is kept for the next window.
    QTest::keyClick(g->memo, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(g->memo->toPlainText(), "hi :-p\n");
    g->move(70, 80);
    QPointer<MessageWindow> gone = g;
    QTest::keyClick(g->memo, Qt::Key_Escape);
    QCoreApplication::processEvents();
    // Esc closes the window with a deferred delete, so posted DeferredDelete events have to run
    // before the pointer turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    // The stored place is written top first and then left: 80 and 70 for the move to (70, 80).
    const QList<QByteArray> lines = readAppFile("Data/pmform.dat").split('\n');
    EXPECT_EQ(lines.value(0).trimmed(), QByteArray::number(80));
    EXPECT_EQ(lines.value(1).trimmed(), QByteArray::number(70));
    // Closing with Esc also removes carol's registry entry.
    EXPECT_TRUE(MessageWindowRegistry::of(*ctx).windowOf("carol", Qt::CaseInsensitive).isEmpty());
}

TEST_F(ContactsTest, MessageWindowSendsWhatItsBoxShows) {
    connect();
    auto* f = MessageWindow::openMessageWindow(*ctx, "bob", true);
    // A paste far beyond one message: the box takes what goes out and says that the rest was not taken.
    QApplication::clipboard()->setText(QString(100000, 'p'));
    // Of the 100000 pasted characters the box keeps 255, the most one message takes, and its
    // counter reports that the rest was not taken.
    f->memo->paste();
    EXPECT_EQ(f->memo->used(), 255);
    EXPECT_TRUE(f->memo->counter->text().contains("not taken"));
    f->send();
    ASSERT_TRUE(waitFor([&] { return server.count("PrivMsg") == 1; }));
    // The 255 characters go out whole between the markup, which shows the box sends exactly what
    // it kept.
    EXPECT_TRUE(received("PrivMsg")[0].field(3).contains(">" + QByteArray(255, 'p') + "<"));

    // Nothing goes out while disconnected, and the box keeps the text exactly as typed.
    const QString typed = "<b> &amp; x";
    f->memo->setPlainText(typed);
    ctx->connection.setActive(false);
    f->send();
    // A send refused while disconnected leaves the box text unescaped and exactly as typed.
    EXPECT_EQ(f->memo->toPlainText(), typed);
}

TEST_F(ContactsTest, FontListShowsTheFaceSent) {
    connect();
    writeAppFile("Data/chatcolor.dat", [] {
        chat::ChatStyleFile s;
        s.face = "Korvex Missing Face";
        return s.encode();
    }());
    auto* f = MessageWindow::openMessageWindow(*ctx, "bob", true);
    // A face that is not installed is listed with " (substituted)" but goes out under its own
    // name.
    EXPECT_EQ(f->fontBox->currentText(), "Korvex Missing Face (substituted)");
    f->memo->setPlainText("one");
    f->send();
    ASSERT_TRUE(waitFor([&] { return server.count("PrivMsg") == 1; }));
    EXPECT_TRUE(received("PrivMsg")[0].field(3).contains("face=\"Korvex Missing Face\""));

    // The user picks the face the list shows for an installed one: that face goes out, and is kept.
    const QString installed = QFontDatabase::families().value(0);
    ASSERT_FALSE(installed.isEmpty());
    const int index = f->fontBox->findText(installed);
    f->fontBox->setCurrentIndex(index);
    // setCurrentIndex alone never emits activated, which Qt emits only on user choice, so the
    // signal is emitted by hand to act like a pick.
    emit f->fontBox->activated(index);
    f->memo->setPlainText("two");
    f->send();
    ASSERT_TRUE(waitFor([&] { return server.count("PrivMsg") == 2; }));
    // The chosen face goes out converted by toAnsi and is saved to the style file in the same
    // form.
    EXPECT_TRUE(received("PrivMsg")[1].field(3).contains("face=\"" + session::toAnsi(installed) + "\""));
    EXPECT_EQ(chat::ChatStyleFile::decode(readAppFile("Data/chatcolor.dat")).face.trimmed(),
              session::toAnsi(installed));
}
