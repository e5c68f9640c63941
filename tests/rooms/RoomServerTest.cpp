// The room windows against the real reference server: the client under test with its windows, the server
// restarted under it.
#include "../shell/ShellFixture.h"
#include "chat/ChatView.h"
#include "net/Command.h"
#include "net/FramedConnection.h"
#include "rooms/GifPicture.h"
#include "rooms/PaintSurface.h"
#include "rooms/RoomUserList.h"
#include "rooms/RoomWindow.h"
#include "rooms/Rooms.h"
#include "support/ServerFixture.h"

#include <QCoreApplication>
#include <QTest>
#include <QUrl>

using namespace korvex;
using rooms::RoomWindow;

namespace {

// Each test starts from a freshly seeded server with three users and demo rooms, and from a client
// logged on as alice. Windows stay hidden, and the room handlers are registered before the
// connection opens.
class RoomServerTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        for (const char* n : {"alice", "bob", "carol"})
            service.addUser(n);
        service.server().rooms().seedDemo();
        rooms::ui().showWindows = false;
        // The settings text holds three CRLF-separated lines, ending with the fixture server's
        // port, so the client connects to this service.
        startContext("localhost\r\n127.0.0.1\r\n" + QByteArray::number(service.port()) + "\r\n");
        // Registering before startConnection means room commands that arrive just after login
        // already find their handlers.
        rooms::registerRoomHandlers(*ctx);
        ctx->startConnection();
        ASSERT_TRUE(waitFor([this] { return ctx->connection.active(); }));
        ctx->connection.send("Login", {"alice", "secret1", ctx->settings.macAddress, ctx->settings.pcId()});
        ASSERT_TRUE(waitFor([this] { return ctx->state.sessionOnline(); }));
    }
    void TearDown() override {
        // Every open window is deleted, and the deferred deletions are then flushed. This way
        // nothing queued with deleteLater outlives the context that the base TearDown destroys.
        for (RoomWindow* f : RoomWindow::all(*ctx))
            delete f;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellTest::TearDown();
    }
    // Sends the join with an empty fourth field, then waits for the window and for a non-empty
    // user list, so the server's listing has arrived. If the wait fails, the EXPECT records it and
    // the result is null, which callers catch with ASSERT_NE.
    RoomWindow* enter(const QByteArray& room) {
        ctx->connection.send("JoinRoom", {"alice", "Lobby", room, ""});
        RoomWindow* f = nullptr;
        EXPECT_TRUE(
            waitFor([&] { return (f = RoomWindow::findByRoom(*ctx, room)) && f->users().count() > 0; }));
        return f;
    }
    // The server stops and comes back on its port; the client finds it again at its next retry.
    void restartServer() {
        service.restart();
        // The drop must be seen first; otherwise the later online check could pass on the old
        // session.
        ASSERT_TRUE(waitFor([this] { return !ctx->state.sessionOnline(); }));
        // Moves time on by ten seconds so the client's reconnection retry comes due without real
        // waiting.
        advance(10000);
        ASSERT_TRUE(waitFor([this] { return ctx->state.sessionOnline(); }, 10000));
    }
    korvex::testing::ServerFixture service;
};

TEST_F(RoomServerTest, RoomGoneWithTheServerClosesItsWindow) {
    // Alice creates a user room under Lobby, with her own name in the owner field.
    ctx->connection.send("NewRoom", {"Lobby", "Alices Den", "", "alice", "0", ""});
    RoomWindow* f = enter("Alices Den");
    ASSERT_NE(f, nullptr);
    restartServer();
    // A user room ends with the server: the re-join is refused and the window goes, with one notice.
    ASSERT_TRUE(waitFor([&] { return RoomWindow::findByRoom(*ctx, "Alices Den") == nullptr; }));
    ASSERT_TRUE(waitFor([&] { return !dialogs.shown.isEmpty(); }));
    // Exactly one dialog: the refusal and the closing window must not each raise a notice.
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("\"Alices Den\"")) << dialogs.texts()[0].toStdString();
}

TEST_F(RoomServerTest, PermanentRoomIsEnteredAgainAndFresh) {
    RoomWindow* f = enter("Welcome");
    ASSERT_NE(f, nullptr);
    restartServer();
    // The count of 1 shows the list was rebuilt from the new server, holding only alice, rather
    // than kept from before the restart.
    ASSERT_TRUE(waitFor([&] { return !f->rejoinPending() && f->users().count() == 1; }));
    // The same window object is reused, not replaced.
    EXPECT_EQ(RoomWindow::findByRoom(*ctx, "Welcome"), f);
    EXPECT_TRUE(f->statusText().isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(RoomServerTest, OwnersRestrictionStaysInHisRoom) {
    auto bob = service.loggedOn("bob");
    bob->send("NewRoom", {"Lobby", "Bobs Den", "", "bob", "0", ""});
    // Waits for bob's reply whose field 1 is OK, so the room exists before anyone joins it.
    ASSERT_TRUE(bob->waitFor("RNewRoom", korvex::testing::Field(1, "OK")));
    bob->send("JoinRoom", {"bob", "Lobby", "Bobs Den", ""});
    ASSERT_TRUE(bob->waitFor("RJoinRoom"));
    RoomWindow* den = enter("Bobs Den");
    ASSERT_NE(den, nullptr);
    // Bob, the room's owner, restricts alice in his room. The wait below confirms that this flag
    // string turns on her no-text restriction.
    bob->send("SetRDot", {"alice", "1000", "Bobs Den"});
    ASSERT_TRUE(waitFor([&] { return ctx->state.restrictions.noText; }));
    den->setSendBoxText("hello?");
    den->sendText();
    EXPECT_EQ(den->statusText(), rooms::kNoTextStatus);
    // The line is stopped on the client, so the server never relays anything to bob.
    EXPECT_FALSE(bob->receives("ChatMsg"));

    // In another room she is heard.
    auto carol = service.loggedOn("carol");
    carol->send("JoinRoom", {"carol", "Lobby", "Welcome", ""});
    ASSERT_TRUE(carol->waitFor("RJoinRoom"));
    // Leaving the den and entering Welcome must clear the restriction, which belongs to bob's
    // room.
    den->leave();
    RoomWindow* welcome = enter("Welcome");
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(waitFor([&] { return !ctx->state.restrictions.noText; }));
    welcome->setSendBoxText("hello");
    welcome->sendText();
    // Waits for carol's first chat line whose field 2 names alice. Field 3 carries the composed
    // html.
    const auto line = carol->waitFor("ChatMsg", korvex::testing::Field(2, "alice"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->field(3).contains("hello"));
}

// A drawing goes through the real server both ways: what alice draws reaches bob as the same picture, and
// bob's picture shows in alice's window; in a room with painting off nothing goes.
TEST_F(RoomServerTest, DrawingsTravelThroughTheServer) {
    auto bob = service.loggedOn("bob");
    bob->send("JoinRoom", {"bob", "Lobby", "Welcome", ""});
    ASSERT_TRUE(bob->waitFor("RJoinRoom"));
    RoomWindow* f = enter("Welcome");
    ASSERT_NE(f, nullptr);
    f->show();
    // Switches the window to painting, so sendText below sends the surface's picture.
    f->togglePaint();
    rooms::PaintSurface* surface = f->paintSurface();
    surface->resize(120, 40);
    surface->setPen(Qt::blue, 3);
    // A single stroke from (5,5) to (100,30) on the 120 by 40 surface, with a 3-pixel blue pen.
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(surface, QPoint(100, 30));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(100, 30));
    const QImage drawn = surface->picture();
    f->sendText();
    const auto line = bob->waitFor("ChatMsg", korvex::testing::Field(2, "alice"));
    ASSERT_TRUE(line);
    // Field 4 carries the picture with field escapes. These are undone before decoding, and the
    // result is converted to ARGB32 so pixel() also reports alpha.
    const QImage received = rooms::decodePicture(net::unescapeField(line->field(4)))
                                .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(received.size(), drawn.size());
    // rgb() drops alpha, so only the colour of the two pictures is compared at this point.
    EXPECT_EQ(QColor(received.pixel(50, 18)).rgb(), QColor(drawn.pixel(50, 18)).rgb());
    // x 110 lies past the stroke's end at x 100, so this pixel is untouched background.
    EXPECT_EQ(qAlpha(received.pixel(110, 5)), 0); // the white background is transparent

    // Counted first, so the wait below needs a genuinely new line.
    const int before = int(f->history().size());
    QImage picture(30, 10, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixelColor(15, 5, Qt::green);
    // Bob sends a 30 by 10 white picture with one green pixel at (15,5), encoded the way the paint
    // surface sends its own.
    bob->send("ChatMsg", {"Welcome", "bob", "<b>bob: </b>", rooms::encodePaintPicture(picture)});
    ASSERT_TRUE(waitFor([&] { return f->history().size() > before && f->history().last().contains("bob"); }));
    const QByteArray shown = f->history().last();
    // 5 is the length of src=", so at points at the first character of the picture's URL.
    const int at = shown.indexOf("src=\"") + 5;
    const QImage loaded =
        f->view()->imageRequest(QUrl::fromEncoded(shown.mid(at, shown.indexOf('"', at) - at))).value<QImage>();
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(QColor(loaded.pixel(15, 5)).rgb(), QColor(Qt::green).rgb());

    // Painting is switched off on the server side only, so the client still tries to send.
    service.server().rooms().setPaintOff("Welcome", true);
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(5, 5));
    // A press and release at one point draws a dot, enough to make a picture to send.
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(5, 5));
    f->sendText();
    ASSERT_TRUE(waitFor([&] { return f->statusText().contains("Painting is disabled"); }));
    EXPECT_FALSE(bob->receives("ChatMsg", korvex::testing::Field(2, "alice")));
}

} // namespace
