// The room handlers and windows against a recording protocol peer: what arrives is dispatched as the data
// module does, what the windows send is read back from the peer.
#include "rooms/RoomWindow.h"

#include "../shell/ShellFixture.h"
#include "chat/ChatView.h"
#include "chat/FaceBox.h"
#include "contacts/BlockList.h"
#include "net/FramedConnection.h"
#include "platform/AppPaths.h"
#include "rooms/CreateRoomDialog.h"
#include "rooms/JoinRoomDialog.h"
#include "rooms/RoomDirectoryWindow.h"
#include "rooms/RoomInvitationDialog.h"
#include "rooms/RoomUserList.h"
#include "rooms/RoomWindowRegistry.h"
#include "rooms/Rooms.h"
#include "support/MenuLetters.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

using namespace korvex;
using rooms::RoomWindow;

namespace {

class RoomWindowTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        rooms::ui().showWindows = false;
        startContextForServer();
        rooms::registerRoomHandlers(*ctx);
        ctx->state.ownNick = "alice";
        ctx->state.accountType = session::AccountType::Normal;
        ctx->startConnection();
        ASSERT_TRUE(waitFor([this] { return ctx->connection.active() && server.count("GetVersion") > 0; }));
        server.received.clear();
    }
    void TearDown() override {
        for (RoomWindow* f : RoomWindow::all(*ctx))
            delete f;
        for (QWidget* w :
             {(QWidget*)rooms::ui().roomDirectory.data(), (QWidget*)rooms::ui().invitationDialog.data(),
              (QWidget*)rooms::ui().createRoomDialog.data()})
            delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellTest::TearDown();
    }
    // Waits until the peer has received n commands named name; returns the last of them.
    net::ParsedCommand sent(const QByteArray& name, int n = 1) {
        EXPECT_TRUE(waitFor([&] { return server.count(name) >= n; }, 3000)) << name.constData();
        for (int i = int(server.received.size()) - 1; i >= 0; --i)
            if (server.received[i].name == name) return server.received[i];
        return {};
    }
    void settle() {
        // Lets anything in flight reach the peer.
        server.send("Ping");
        QCoreApplication::processEvents();
        waitFor([] { return false; }, 150);
    }
    RoomWindow* join(const QByteArray& room, const QByteArray& owner = "0") {
        in("RJoinRoom", {room, owner, "Lobby", "", "", "", "GSM2"});
        return RoomWindow::findByRoom(*ctx, room);
    }
    void onLine(const QByteArray& room, const QByteArray& user, const QByteArray& type = "0",
                const QByteArray& flags = "0000", const QByteArray& invisible = "0") {
        in("ChatOnLine", {user, room, "0", type, flags, "0", "0", "0", invisible, "0"});
    }
};

TEST_F(RoomWindowTest, JoinCreatesRegisteredWindowsAndRejoinReusesThem) {
    RoomWindow* first = join("Lounge");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isMediaWindow());
    EXPECT_TRUE(first->windowName().startsWith("chat"));
    EXPECT_EQ(sent("GetChatUsers").field(1), "Lounge");
    EXPECT_EQ(first->codec(), "GSM2");

    RoomWindow* second = join("Quiet");
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->isMediaWindow());
    EXPECT_NE(second->windowName(), first->windowName());
    EXPECT_EQ(rooms::RoomWindowRegistry::of(*ctx).count(), 2);

    onLine("Lounge", "bob");
    ASSERT_EQ(first->users().count(), 1);
    EXPECT_EQ(join("lounge", "1"), first); // the same room, found ignoring case: no second window
    EXPECT_EQ(rooms::RoomWindowRegistry::of(*ctx).count(), 2);
    EXPECT_TRUE(first->isOwner());
    EXPECT_EQ(first->users().count(), 0); // refreshed: the server lists the users again
    EXPECT_EQ(sent("GetVideoUsers").field(1), "Lounge");

    // The reconnection re-joins the room of the current entry with the remembered values.
    ASSERT_NE(ctx->roomWindowLookup, nullptr);
    const auto ref = ctx->roomWindowLookup->current();
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(ref->group, "Lobby");
}

TEST_F(RoomWindowTest, ReconnectionReentersTheOpenRoom) {
    RoomWindow* f = join("Lounge");
    onLine("Lounge", "alice", "2", "0000", "1"); // entered invisibly
    ctx->state.loggedIn = true;
    ctx->state.ownPassword = "secret1";
    ctx->settings.macAddress = "00-11-22-33-44-55";
    ctx->state.roomPassword = "pw";
    const quint16 port = server.port();
    server.stopListening();
    server.dropClients();
    ASSERT_TRUE(waitFor([&] { return !ctx->connection.active(); }));
    server.received.clear();
    ASSERT_TRUE(server.listen(port));
    advance(10000);
    const auto join = sent("JoinRoom");
    EXPECT_EQ(join.field(2), "Lobby");
    EXPECT_EQ(join.field(3), "Lounge");
    EXPECT_EQ(join.field(4), "pw");
    EXPECT_EQ(join.field(5), "1");
    // The server's confirmation re-runs the set-up of the same window and asks for the users again.
    in("RJoinRoom", {"Lounge", "0", "Lobby"});
    EXPECT_EQ(RoomWindow::findByRoom(*ctx, "Lounge"), f);
    EXPECT_EQ(rooms::RoomWindowRegistry::of(*ctx).count(), 1);
    EXPECT_EQ(sent("GetVideoUsers").field(1), "Lounge");
}

// A logged-on session whose connection the server drops; the server is listening again afterwards.
struct LostConnection {
    QByteArray refusalName;
    QList<QByteArray> refusal;
    bool closes;
};

TEST_F(RoomWindowTest, LostConnectionThenTheRejoinIsAnswered) {
    const LostConnection cases[] = {
        {"TechMsg", {"The room does not exist."}, true},       // the room ended with the server
        {"RJoinRNO", {}, true},                                // its password changed
        {"TechMsg", {"Please choose a new password."}, false}, // not about the room: the window waits
        {"RJoinRoom", {"Lounge", "0", "Lobby"}, false},        // taken back in: fresh again
    };
    for (const LostConnection& c : cases) {
        SCOPED_TRACE((c.refusalName + " " + c.refusal.value(0)).toStdString());
        RoomWindow* f = join("Lounge");
        ASSERT_NE(f, nullptr);
        onLine("Lounge", "bob");
        ctx->state.loggedIn = true;
        ctx->state.ownPassword = "secret1";
        ctx->settings.macAddress = "00-11-22-33-44-55";
        ctx->state.setSessionOnline(true);
        dialogs.shown.clear();

        const quint16 port = server.port();
        server.stopListening();
        server.dropClients();
        ASSERT_TRUE(waitFor([&] { return !ctx->connection.active(); }));
        // While disconnected the window says so, keeps its list (greyed) and refuses to send, keeping the
        // text.
        EXPECT_TRUE(f->rejoinPending());
        EXPECT_EQ(f->statusText(), session::kNotConnectedNotice);
        EXPECT_EQ(f->users().count(), 1);
        f->setSendBoxText("anyone?");
        f->sendText();
        EXPECT_EQ(f->sendBoxText(), "anyone?");
        EXPECT_EQ(f->statusText(), session::kNotSentNotConnected);

        server.received.clear();
        ASSERT_TRUE(server.listen(port));
        advance(10000);
        sent("JoinRoom");
        ASSERT_TRUE(waitFor([&] { return ctx->state.sessionOnline(); }));
        f->sendText(); // logged on again, but not yet back in the room
        settle();
        EXPECT_EQ(server.count("ChatMsg"), 0);

        net::ParsedCommand answer;
        answer.name = c.refusalName;
        for (int i = 0; i < c.refusal.size(); ++i)
            answer.fields[size_t(i)] = c.refusal[i];
        ctx->connection.dispatcher.dispatch(answer);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RoomWindow* now = RoomWindow::findByRoom(*ctx, "Lounge");
        if (c.closes) {
            EXPECT_EQ(now, nullptr);
            ASSERT_EQ(dialogs.shown.size(), 1); // one notice, naming the room
            EXPECT_TRUE(dialogs.texts()[0].contains("\"Lounge\""));
        } else {
            ASSERT_EQ(now, f);
            if (c.refusalName == "RJoinRoom") {
                EXPECT_FALSE(f->rejoinPending());
                EXPECT_TRUE(f->statusText().isEmpty());
                EXPECT_EQ(f->users().count(), 0); // asked for afresh
                f->setSendBoxText("back");
                f->sendText();
                EXPECT_EQ(sent("ChatMsg").field(1), "Lounge");
            } else {
                EXPECT_TRUE(f->rejoinPending());
            }
            f->leave();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        ctx->state.loggedIn = false;
    }
}

TEST_F(RoomWindowTest, PresenceLinesAndInvisibleUsers) {
    RoomWindow* f = join("Lounge");
    onLine("Lounge", "bob");
    in("ChatOnLine", {"carol", "Lounge", "0", "0", "0000", "0", "0", "0", "0", "1"}); // listed, not announced
    onLine("Lounge", "dave", "3", "0000", "1");                                       // invisible admin
    onLine("Lounge", "bob");                                                          // duplicate ignored
    EXPECT_EQ(f->users().count(), 2);
    EXPECT_EQ(f->userTable.recordCount(), 3);
    ASSERT_EQ(f->history().size(), 1);
    EXPECT_TRUE(f->history()[0].contains("Korvex System: </b>bob has just entered the room"));

    in("ChatOffLine", {"dave", "Lounge"}); // not listed: row removed, nothing said
    in("ChatOffLine", {"bob", "Lounge"});
    in("ChatOffLine", {"alice", "Lounge"}); // the own user is never removed this way
    EXPECT_EQ(f->userTable.recordCount(), 1);
    ASSERT_EQ(f->history().size(), 2);
    EXPECT_TRUE(f->history()[1].contains("bob has just left the room"));

    onLine("Lounge", "alice", "2", "0000", "1");
    EXPECT_EQ(f->statusText(), "You are invisible in this room");
    EXPECT_TRUE(f->invisible());
    in("ChatOnLine", {"eve", "Nowhere", "0"}); // no window for that room: ignored
}

TEST_F(RoomWindowTest, ReceivedLinesAreFilteredAndHistoryIsBounded) {
    RoomWindow* f = join("Lounge");
    in("ChatMsg",
       {"Lounge", "bob",
        "<font color=\"#000000\"><b>bob: </b></font><a href=\"javascript:alert(1)\" onclick=\"x\">x</a>"
        "<script>bad()</script>"});
    ASSERT_EQ(f->history().size(), 1);
    EXPECT_FALSE(f->history()[0].contains("javascript:"));
    EXPECT_FALSE(f->history()[0].contains("onclick"));
    EXPECT_FALSE(f->history()[0].contains("<script>"));

    for (int i = 0; i < 1000; ++i)
        f->addChatLine("bob", "line " + QByteArray::number(i), false);
    EXPECT_EQ(f->history().size(), 1000);
    EXPECT_EQ(f->history().first(), "line 0<br> ");
    EXPECT_EQ(f->view()->lineCount(), 1000);
    EXPECT_TRUE(f->view()->lineText(999).contains("line 999"));

    in("ClearChat", {"Lounge"});
    EXPECT_TRUE(f->history().isEmpty());
}

TEST_F(RoomWindowTest, ReceivedDrawingsKeepTheirOwnFiles) {
    RoomWindow* f = join("Lounge");
    QImage drawing(16, 8, QImage::Format_RGB32);
    drawing.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    drawing.save(&buffer, "PNG");
    const QByteArray label = "<font size=\"3\" color=\"#000000\"><b>bob: </b></font>";
    // Two drawings within one second: the second must not replace the file the first line shows.
    in("ChatMsg", {"Lounge", "bob", label, net::escapeField(png)});
    in("ChatMsg", {"Lounge", "bob", label + "<script>x</script>", net::escapeField(png)});
    const QString temp = platform::AppPaths::pathIn(ctx->settings.appDir, "Data/Temp");
    const QStringList files = QDir(temp).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2);
    ASSERT_EQ(f->history().size(), 2);
    QStringList shown; // the file each line shows
    for (const QByteArray& line : f->history())
        for (const QString& file : files)
            if (line.contains("/Data/Temp/" + file.toLatin1() + "\"")) shown.append(file);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_FALSE(f->history()[1].contains("<script>"));
    EXPECT_EQ(readAppFile("Data/Temp/" + shown[0]), png); // the field escapes undone

    // The view shows a drawing from its file, and never reads a local file outside the drawings' folder.
    const QUrl own = QUrl::fromLocalFile(temp + "/" + files[1]);
    EXPECT_EQ(f->view()->imageRequest(own).value<QImage>().size(), QSize(16, 8));
    writeAppFile("secret.gif", png);
    EXPECT_TRUE(f->view()->imageRequest(QUrl::fromLocalFile(ctx->settings.appDir + "/secret.gif")).isNull());
    EXPECT_TRUE(f->view()->imageRequest(QUrl("file:///etc/passwd")).isNull());
}

TEST_F(RoomWindowTest, SmileysInLinesAreLoadedIntoTheView) {
    // The shipped pictures, in the program's smiley folder, before the window reads it.
    QDir().mkpath(home.filePath("WebPages/Images"));
    for (const char* name : {"Smile3.gif", "Smile3.dat", "Smile130.gif"})
        QFile::copy(QStringLiteral(KORVEX_SOURCE_DATA_DIR "/WebPages/Images/") + name,
                    home.filePath(QStringLiteral("WebPages/Images/") + name));
    RoomWindow* f = join("Lounge");
    f->show();
    // A typed code and a pick from the smiley panel, as they come back from the server's relay.
    in("ChatMsg", {"Lounge", "bob", "<font size=\"3\" color=\"#000000\"><b>bob: </b></font>hi :-) |130|"});
    ASSERT_EQ(f->history().size(), 1);
    QList<QUrl> sources;
    static const QRegularExpression img(QStringLiteral("<img src=\"([^\"]+)\""));
    for (auto it = img.globalMatch(QString::fromLatin1(f->history()[0])); it.hasNext();)
        sources.append(QUrl::fromEncoded(it.next().captured(1).toLatin1()));
    ASSERT_EQ(sources.size(), 2);
    // The view lays the line out, asks for its pictures, and the picture queue answers.
    f->view()->grab();
    for (int i = 0; i < 4; ++i)
        advance(50);
    const QStringList files{"Smile3.gif", "Smile130.gif"};
    for (int i = 0; i < 2; ++i) {
        const QImage shown =
            f->view()->document()->resource(QTextDocument::ImageResource, sources[i]).value<QImage>();
        const QImage expected(home.filePath("WebPages/Images/" + files[i]));
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(shown, expected) << sources[i].toString().toStdString();
    }
}

TEST_F(RoomWindowTest, TypingIndicator) {
    RoomWindow* f = join("Lounge");
    in("Typing", {"bob", "Lounge"});
    EXPECT_EQ(f->statusText(), "bob is busy typing...");
    in("Typing", {"carol", "Lounge"});
    EXPECT_EQ(f->statusText(), "bob and carol are busy typing...");
    in("Typing", {"alice", "Lounge"}); // the own notice never shows
    in("Typing", {"dave", "Lounge"});
    EXPECT_EQ(f->statusText(), "bob, carol and dave are busy typing...");
    in("Typing", {"erin", "Lounge"});
    EXPECT_EQ(f->statusText(), "4 folks are busy typing...");
    in("Typing", {"erin", "Lounge", "", "0"});
    EXPECT_EQ(f->statusText(), "bob, carol and dave are busy typing...");
    advance(4100);
    EXPECT_EQ(f->statusText(), "");
}

TEST_F(RoomWindowTest, SendingLinesAndTypingNotices) {
    RoomWindow* f = join("Lounge");
    f->setSendBoxText("<b>hi</b> \xC2\xA9");
    f->sendText();
    const auto msg = sent("ChatMsg");
    EXPECT_EQ(msg.field(1), "Lounge");
    EXPECT_EQ(msg.field(2), "alice");
    EXPECT_TRUE(msg.field(3).startsWith("<font size=\"3\" color=\"#000000\"><b>alice: </b></font>"));
    EXPECT_TRUE(msg.field(3).contains("&lt;b&gt;hi&lt;/b&gt;"));
    EXPECT_FALSE(msg.field(3).contains('\xA9'));
    EXPECT_TRUE(f->sendBoxText().isEmpty());
    EXPECT_TRUE(f->history().isEmpty()); // the relay brings the own line back

    // Characters the code page lacks and typed references arrive as typed; the box holds one line's worth.
    f->setSendBoxText(QString::fromUtf8("\u65E5\u672C &amp; ") + QString(300, 'z'));
    EXPECT_EQ(f->sendBoxText().size(), 255);
    f->sendText();
    const QByteArray html = sent("ChatMsg", 2).field(3);
    EXPECT_TRUE(html.contains("&#26085;&#26412; &amp;amp; " + QByteArray(255 - 9, 'z') + "<"))
        << html.constData();

    // With no text allowed the box keeps the text as typed, only trimmed.
    ctx->state.restrictions.noText = true;
    f->setSendBoxText("  <i>quiet &amp;  ");
    f->sendText();
    EXPECT_EQ(f->sendBoxText(), "<i>quiet &amp;");
    EXPECT_EQ(f->statusText(), rooms::kNoTextStatus);      // not sent, and the user is told why
    in("SysMsg", {"You may not send text in this room."}); // the server's word for a line it refused
    EXPECT_EQ(f->statusText(), "You may not send text in this room.");
    f->sendBoxKeyTyped();
    f->sendBoxKeyTyped(); // one notice per burst
    settle();
    EXPECT_EQ(server.count("ChatMsg"), 2);
    EXPECT_EQ(server.count("Typing"), 1);
    advance(4100);
    f->sendBoxKeyTyped();
    EXPECT_EQ(sent("Typing", 2).field(2), "Lounge");
}

TEST_F(RoomWindowTest, StyleFileAndNameColour) {
    RoomWindow* f = join("Lounge");
    f->show();
    f->setSendBoxText("x");
    f->sendText(); // the default font goes out even where it is not installed, and the list shows it
    EXPECT_TRUE(sent("ChatMsg").field(3).contains("face=\"Tahoma\""));
    auto* faces = f->findChild<chat::FaceBox*>("comboFont");
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(faces->face(), "Tahoma");
    EXPECT_TRUE(faces->currentText().startsWith("Tahoma"));
    EXPECT_TRUE(readAppFile("Data/chatcolor.dat").isEmpty()); // opening a room writes nothing
    f->textStyle().size = "3";
    f->textStyle().colour = 0x0000FF;
    f->textStyle().face = "Arial";
    f->chooseNameColour(QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(f->nameColor(), "#336699");
    const QByteArray file = readAppFile("Data/chatcolor.dat");
    ASSERT_EQ(file.size(), 47);
    EXPECT_EQ(file[2], 1); // bold
    EXPECT_EQ(file[4], 2); // size "3"
    EXPECT_EQ(file.mid(5, 7), "#336699");
    EXPECT_EQ(file.mid(12, 4), QByteArray("\xFF\0\0\0", 4));
    EXPECT_EQ(file.mid(16, 30), "Arial" + QByteArray(25, ' '));

    // A colour as light as the white view becomes black; the next window starts with the saved style.
    f->chooseNameColour(QColor(250, 250, 250));
    EXPECT_EQ(f->nameColor(), "#000000");
    f->leave();
    RoomWindow* g = join("Quiet");
    g->show();
    EXPECT_EQ(g->textStyle().size, "3");
    EXPECT_EQ(g->textStyle().face, "Arial");
    g->setSendBoxText("x");
    g->sendText();
    EXPECT_TRUE(sent("ChatMsg", 2).field(3).contains("face=\"Arial\""));
}

TEST_F(RoomWindowTest, EncodingsAndCustomColours) {
    RoomWindow* f = join("Lounge");
    f->show();
    const auto banner = sent("GetBanner"); // the set-up asks for the room's banner
    EXPECT_EQ(banner.field(1), "0");
    EXPECT_EQ(banner.field(2), f->windowName());
    EXPECT_EQ(banner.field(3), "Lounge");

    // The send box's character set decides the code page of what goes out; both choices are kept.
    f->setSendCharset(204);
    f->setSendBoxText(
        QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82")); // "Privet" in Cyrillic
    f->sendText();
    EXPECT_TRUE(sent("ChatMsg").field(3).contains("\xCF\xF0\xE8\xE2\xE5\xF2"));
    f->setViewCharset(161);
    EXPECT_EQ(readAppFile("Data/SendCharset.dat").trimmed(), "204");
    EXPECT_EQ(readAppFile("Data/ChatCharset.dat").trimmed(), "161");
    f->leave();
    RoomWindow* g = join("Quiet");
    g->show();
    EXPECT_EQ(g->sendCharset(), 204);
    EXPECT_EQ(g->view()->charset(), 161);

    // "Select My Color": the stored custom colours and the current name colour are offered; what the dialog
    // holds afterwards is stored. A cancelled dialog changes nothing.
    writeAppFile("Data/customcolor.dat", "255\r\nnot a colour\r\n65280\r\n");
    QList<QColor> offered;
    g->pickColour = [&offered](const QColor& initial) {
        offered = {initial, QColorDialog::customColor(0), QColorDialog::customColor(1),
                   QColorDialog::customColor(2)};
        QColorDialog::setCustomColor(3, QColor(0, 0, 255));
        return QColor(0x33, 0x66, 0x99);
    };
    g->selectMyColor();
    EXPECT_EQ(offered, (QList<QColor>{Qt::black, Qt::black, Qt::red, QColor(0, 255, 0)}));
    EXPECT_EQ(g->nameColor(), "#336699");
    EXPECT_TRUE(readAppFile("Data/customcolor.dat").startsWith("0\r\n255\r\n65280\r\n16711680\r\n"));
    g->pickColour = [](const QColor&) { return QColor(); };
    g->selectMyColor();
    EXPECT_EQ(g->nameColor(), "#336699");
}

TEST_F(RoomWindowTest, RemovalFromRoomsClosesWindowsAndTellsTheUser) {
    join("Lounge");
    join("Quiet");
    in("CloseChat", {"ALL", "mod", "Lounge"});
    EXPECT_EQ(rooms::RoomWindowRegistry::of(*ctx).count(), 0);
    EXPECT_EQ(dialogs.texts().count("You were kicked from Lounge by mod"), 2);
    EXPECT_EQ(sent("ExitRoom", 2).name, "ExitRoom");

    join("Lounge");
    in("CloseChat", {"", "mod", "Lounge"}); // no room named: nothing
    EXPECT_EQ(rooms::RoomWindowRegistry::of(*ctx).count(), 1);
    in("CloseRoom", {"Lounge", "admin"});
    EXPECT_EQ(rooms::RoomWindowRegistry::of(*ctx).count(), 0);
    EXPECT_TRUE(dialogs.texts().contains("The room was closed by: admin"));
}

TEST_F(RoomWindowTest, MoveRoomLeavesTheOldRoomBeforeJoining) {
    join("Lounge");
    in("MoveRoom", {"Lobby", "Quiet"});
    const auto join = sent("JoinRoom");
    EXPECT_EQ(join.field(3), "Quiet");
    EXPECT_EQ(join.field(5), "0");
    const QList<QByteArray> names = server.receivedNames();
    EXPECT_LT(names.indexOf("ExitRoom"), names.indexOf("JoinRoom"));
    EXPECT_EQ(rooms::RoomWindowRegistry::of(*ctx).count(), 0);
}

TEST_F(RoomWindowTest, LeavingSendsFloorReleaseAndExit) {
    RoomWindow* f = join("Lounge");
    in("ChatOnLine", {"alice", "Lounge", "0", "0", "0000", "1", "0", "0", "0", "1"}); // hand raised
    ctx->state.holdsMic = true;
    f->leave();
    const auto exit = sent("ExitRoom");
    EXPECT_EQ(exit.field(2), "Lobby");
    EXPECT_EQ(exit.field(3), "Lounge");
    const QList<QByteArray> names = server.receivedNames();
    EXPECT_LT(names.indexOf("DelMic"), names.indexOf("ExitRoom"));
    EXPECT_LT(names.indexOf("SetHand"), names.indexOf("ExitRoom"));
    EXPECT_EQ(RoomWindow::findByRoom(*ctx, "Lounge"), nullptr);
}

TEST_F(RoomWindowTest, BlockEntriesFollowTheContactListsBlockCheck) {
    // The room asks the same check as the contact list: a name longer than the block list's display column
    // (32 characters) and a name spelt in another case are blocked here too.
    RoomWindow* f = join("Lounge");
    const QByteArray longName = "a_nickname_longer_than_thirty_two_x";
    onLine("Lounge", longName);
    onLine("Lounge", "bob");
    onLine("Lounge", "carol");
    contacts::loadBlockList(*ctx, longName + "\r\nBOB\r\n");
    for (const QByteArray& name : {longName, QByteArray("bob")}) {
        ASSERT_TRUE(f->setTarget(name));
        EXPECT_TRUE(f->menuState().removeBlock) << name.constData();
        EXPECT_FALSE(f->menuState().addBlock) << name.constData();
        EXPECT_TRUE(contacts::isBlocked(*ctx, name)) << name.constData();
    }
    ASSERT_TRUE(f->setTarget("carol"));
    EXPECT_TRUE(f->menuState().addBlock);
    EXPECT_FALSE(f->menuState().removeBlock);
}

TEST_F(RoomWindowTest, ModerationRightsAndRedDots) {
    RoomWindow* f = join("Lounge");
    onLine("Lounge", "mod", "2");
    onLine("Lounge", "bob", "0", "1000");
    onLine("Lounge", "alice");

    // An ordinary user: no rights.
    ASSERT_TRUE(f->setTarget("bob"));
    EXPECT_FALSE(f->menuState().adminsPack);
    f->kick();
    EXPECT_TRUE(dialogs.texts().contains("Cannot kick this user."));

    ctx->state.accountType = session::AccountType::Administrator;
    struct KickCase {
        const char* target;
        bool allowed;
    };
    for (const KickCase& k : {KickCase{"mod", false}, KickCase{"alice", false}, KickCase{"bob", true}}) {
        dialogs.shown.clear();
        ASSERT_TRUE(f->setTarget(k.target));
        f->kick();
        EXPECT_EQ(dialogs.texts().contains("Cannot kick this user."), !k.allowed) << k.target;
    }
    EXPECT_EQ(sent("KikUser").field(1), "bob");

    ASSERT_TRUE(f->setTarget("bob"));
    f->restrictTarget(net::RedDot::NoVoice, true);
    EXPECT_EQ(sent("SetRDot").field(2), "1010");
    f->doubleClickTarget();
    EXPECT_EQ(sent("SetRDot", 2).field(2), "1111");
    in("SetRDot", {"bob", "1111"});
    ASSERT_TRUE(f->setTarget("bob"));
    f->doubleClickTarget();
    EXPECT_EQ(sent("SetRDot", 3).field(2), "0000");
    ASSERT_TRUE(f->setTarget("mod"));
    f->restrictTarget(net::RedDot::NoText, true); // protected: nothing
    settle();
    EXPECT_EQ(server.count("SetRDot"), 3);

    // "Ban" hands an unprotected other user to the administration console; everyone else gets the warning.
    QList<QByteArray> banned;
    rooms::ui().banUser = [&banned](const QByteArray& nick) { banned.append(nick); };
    for (const KickCase& k : {KickCase{"mod", false}, KickCase{"alice", false}, KickCase{"bob", true}}) {
        dialogs.shown.clear();
        ASSERT_TRUE(f->setTarget(k.target));
        f->ban();
        EXPECT_EQ(dialogs.texts().contains("Cannot ban this user."), !k.allowed) << k.target;
    }
    rooms::ui().banUser = nullptr;
    EXPECT_EQ(banned, QList<QByteArray>{"bob"});

    // "Room Banner": staff, and owners who pay.
    struct BannerCase {
        const char* type;
        bool owner;
        bool shown;
    };
    for (const BannerCase& b :
         {BannerCase{"0", true, false}, BannerCase{"1", true, true}, BannerCase{"1", false, false},
          BannerCase{"2", false, true}, BannerCase{"3", false, true}}) {
        ctx->state.accountType = session::parseAccountType(b.type);
        f->setOwner(b.owner);
        EXPECT_EQ(f->menuState().roomBanner, b.shown) << b.type << b.owner;
    }
    ctx->state.accountType = session::AccountType::Administrator;
    f->setOwner(false);

    EXPECT_FALSE(f->setTarget("nobody"));
    ASSERT_TRUE(f->setTarget("alice"));
    const auto own = f->menuState();
    EXPECT_FALSE(own.sendEntries);
    EXPECT_TRUE(own.ban);
    EXPECT_FALSE(own.addBlock);

    in("SetRDot", {"alice", "1001"});
    EXPECT_TRUE(ctx->state.restrictions.noText);
    EXPECT_FALSE(ctx->state.restrictions.noVoice);
    EXPECT_TRUE(ctx->state.restrictions.all);
}

TEST_F(RoomWindowTest, DirectoryFlows) {
    auto* l = new rooms::RoomDirectoryWindow(*ctx);
    rooms::ui().roomDirectory = l;
    l->show();
    EXPECT_EQ(sent("GetGroups").field(1), "alice");
    EXPECT_TRUE(l->invisibleBox->isHidden());
    in("RGetGroups", {"Lobby", "3", "255", "0"});
    in("RGetGroups", {"Staff", "1", "0", "1"});
    in("RGetGroups", {"Lobby", "3", "255", "0"}); // a repeated reply adds nothing
    EXPECT_EQ(l->groupsTable.recordCount(), 2);

    l->selectGroup(1);
    l->join();
    EXPECT_EQ(sent("GetRooms").field(1), "Staff");
    in("RGetRooms", {"NO"});
    EXPECT_TRUE(l->roomsShown());
    EXPECT_FALSE(l->createButton->isHidden());
    l->createRoom(); // ordinary user in a group without user rooms
    EXPECT_TRUE(dialogs.texts().contains("User rooms may not be created within the group \"Staff\""));
    EXPECT_TRUE(l->newPanel->isHidden());
    EXPECT_EQ(l->windowTitle(), "Groups - Staff");

    l->backToGroups();
    EXPECT_EQ(l->windowTitle(), "Groups"); // no group is listed any more
    for (QTableWidget* grid : {l->groupsGrid, l->roomsGrid})
        for (int i = 0; i < grid->columnCount(); ++i)
            EXPECT_GE(grid->columnWidth(i), grid->horizontalHeader()->sectionSizeHint(i)) << i;
    l->selectGroup(0);
    l->join();
    in("RGetRooms", {"Open", "2", "0", "0", "0"});
    in("RGetRooms", {"Locked", "1", "1", "0", "0"});
    l->selectRoom(1);
    l->join();
    EXPECT_FALSE(l->passPanel->isHidden());
    l->passEdit->setText("pw");
    l->passOk();
    auto join = sent("JoinRoom");
    EXPECT_EQ(join.field(3), "Locked");
    EXPECT_EQ(join.field(4), "pw");
    EXPECT_EQ(join.field(5), "0");
    EXPECT_EQ(ctx->state.roomPassword, "pw");

    // Creation: a locked room needs a password.
    l->createRoom();
    l->nameEdit->setText("Mine");
    l->lockBox->setChecked(true);
    l->newOk();
    EXPECT_TRUE(dialogs.texts().contains(session::langText(session::TextId::RoomPasswordMissing)));
    settle();
    EXPECT_EQ(server.count("NewRoom"), 0);
    l->newPassEdit->setText("s3");
    l->newOk();
    EXPECT_EQ(sent("NewRoom").field(3), "s3");
    in("RNewRoom", {"OK", "Mine"});
    join = sent("JoinRoom", 2);
    EXPECT_EQ(join.field(3), "Mine");
    EXPECT_EQ(join.field(4), "s3");
}

TEST_F(RoomWindowTest, EntryWindowListsTheRoomsOfThePreselectedGroup) {
    rooms::JoinRoomDialog* e = rooms::JoinRoomDialog::open(*ctx);
    EXPECT_EQ(sent("GetGroups").field(1), "alice");
    in("RGetGroups", {"Lobby", "3", "255", "0"});
    in("RGetGroups", {"Staff", "1", "0", "1"});
    // The box shows the first group: its rooms are asked for without the user picking it.
    EXPECT_EQ(e->groupBox->currentText(), "Lobby");
    EXPECT_EQ(sent("GetRooms").field(1), "Lobby");
    in("RGetRooms", {"Open", "2", "0", "0", "0"});
    EXPECT_TRUE(e->nameBox->isEnabled());
    EXPECT_EQ(e->nameBox->currentText(), "Open");
    settle();
    EXPECT_EQ(server.count("GetRooms"), 1);
    e->close();
}

TEST_F(RoomWindowTest, UnusableRoomNameIsRefusedWithTheReason) {
    in("RNewRoom", {"NO", "3", "<i>x</i> & \"q\"", "A room name may not contain the characters < > & \"."});
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("may not contain the characters"))
        << dialogs.texts()[0].toStdString();
    EXPECT_FALSE(dialogs.texts()[0].contains(session::langText(session::TextId::RoomNameTaken)));
}

TEST_F(RoomWindowTest, Invitations) {
    auto* inv = rooms::RoomInvitationDialog::openFor(*ctx, "bob");
    inv->sendOk(); // no room open
    EXPECT_TRUE(dialogs.texts().contains(session::langText(session::TextId::GroupMissing)));

    join("Lounge");
    in("Invite", {"alice", "bob", "Lobby", "Lounge", "0"});
    ASSERT_TRUE(rooms::ui().invitationDialog);
    EXPECT_TRUE(rooms::ui().invitationDialog->receiving());
    rooms::ui().invitationDialog->acceptOk(); // already there: nothing sent, closed after a second
    advance(1100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(rooms::ui().invitationDialog);
    settle();
    EXPECT_EQ(server.count("JoinRoom"), 0);
}

} // namespace

// Ctrl+W leaves the room as "Exit Room" does.
TEST_F(RoomWindowTest, CtrlWLeavesTheRoom) {
    RoomWindow* f = join("Lounge");
    ASSERT_NE(f, nullptr);
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    QTest::keyClick(f, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(sent("ExitRoom").field(3), "Lounge");
    EXPECT_EQ(RoomWindow::findByRoom(*ctx, "Lounge"), nullptr);
}

// Esc, the key that closes a dialog, asks before it leaves the room.
TEST_F(RoomWindowTest, EscAsksBeforeLeavingTheRoom) {
    RoomWindow* f = join("Lounge");
    ASSERT_NE(f, nullptr);
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    dialogs.shown.clear();
    dialogs.answers = {false, true};

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f, Qt::Key_Escape);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, session::DialogKind::Confirmation);
    EXPECT_EQ(dialogs.shown[0].text, "Leave the room Lounge?");
    settle();
    EXPECT_EQ(server.count("ExitRoom"), 0);
    EXPECT_EQ(RoomWindow::findByRoom(*ctx, "Lounge"), f);

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f, Qt::Key_Escape);
    EXPECT_EQ(sent("ExitRoom").field(3), "Lounge");
    EXPECT_EQ(RoomWindow::findByRoom(*ctx, "Lounge"), nullptr);
}

// The user menu can be worked from the keyboard: every entry has its Alt letter, none twice in a menu (the
// first entry is the user's name, a heading).
TEST_F(RoomWindowTest, UserMenuEntriesHaveTheirOwnLetters) {
    ctx->state.accountType = session::AccountType::Administrator;
    RoomWindow* f = join("Lounge", "1");
    onLine("Lounge", "R&B");
    f->show();
    auto* view = f->findChild<QListView*>("VTS");
    ASSERT_NE(view, nullptr);
    QString heading;
    const QList<QStringList> menus = test::entriesOfOpenedMenu(
        [&] { emit view->customContextMenuRequested(view->visualRect(f->users().index(0)).center()); },
        &heading);
    ASSERT_EQ(heading, "R&&B") << "the name shows as it is";
    ASSERT_GE(menus.size(), 2) << "the menu and its \"Admins Pack\"";
    for (const QStringList& entries : menus)
        test::expectOwnLetters(entries);
}
