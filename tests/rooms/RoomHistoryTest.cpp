/*
 * Tests that a room window can page back to chat stored on an earlier visit, and that room chat is
 * stored only when the history options turn rooms on. The fixture registers the room handlers,
 * sets the own nick to alice, opens her history account and turns on keeping rooms. join and say
 * feed server commands through in(), so windows and lines appear as if the server had sent them.
 * TearDown deletes every room window and then flushes the deferred deletes before the base fixture
 * ends.
 */
#include "../shell/ShellFixture.h"
#include "chat/ChatView.h"
#include "history/History.h"
#include "rooms/RoomWindow.h"
#include "rooms/Rooms.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>

using namespace korvex;
using rooms::RoomWindow;

namespace {

// Room windows fed with the server's commands, with alice's history open and room chat kept.
class RoomHistoryTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        rooms::ui().showWindows = false;
        QDir().mkpath(home.filePath("Data"));
        rooms::registerRoomHandlers(*ctx);
        ctx->state.ownNick = "alice";
        ASSERT_TRUE(store().openAccount("alice"));
        history::HistoryOptions keepRooms;
        keepRooms.rooms = true;
        store().setOptions(keepRooms);
    }
    void TearDown() override {
        for (RoomWindow* f : RoomWindow::all(*ctx))
            delete f;
        // Deleting the windows can leave objects queued with deleteLater; sending the
        // DeferredDelete events runs those deletions while the context still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellTest::TearDown();
    }
    history::History& store() { return history::History::of(*ctx); }
    RoomWindow* join(const QByteArray& room) {
        // Returns null when the command made no window for that room, so callers assert on the
        // result before using it.
        in("RJoinRoom", {room, "0", "Lobby", "", "", "", "GSM2"});
        return RoomWindow::findByRoom(*ctx, room);
    }
    void say(const QByteArray& room, const QByteArray& user, const QByteArray& html) {
        in("ChatMsg", {room, user, html});
    }
    static QStringList texts(chat::ChatView* view) {
        QStringList list;
        for (int i = 0; i < view->lineCount(); ++i)
            list << view->lineText(i).trimmed();
        return list;
    }
};

TEST_F(RoomHistoryTest, AVisitShowsItsOwnLinesAndShowEarlierTheStoredOnesAbove) {
    RoomWindow* f = join("Lounge");
    ASSERT_NE(f, nullptr);
    say("Lounge", "bob", "first visit");
    say("Lounge", "carol", "still the first");
    f->addSystemLine("dave", "has entered the room"); // a notice of the window, not a line someone said
    // Deleting the window ends the first visit; the rejoin below makes a fresh window that starts
    // with only the lines said after it opened.
    delete f;

    f = join("Lounge");
    say("Lounge", "bob", "second visit");
    auto* button = f->findChild<QPushButton*>("ShowEarlier");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(texts(f->view()), QStringList{"second visit"});
    button->click();
    // Only the two said lines were stored; the system notice is not, so the count is 2 and index 2
    // holds this visit's own line.
    ASSERT_EQ(f->view()->earlierCount(), 2);
    EXPECT_TRUE(f->view()->lineText(0).contains("first visit"));
    EXPECT_TRUE(f->view()->lineText(1).contains("still the first"));
    EXPECT_TRUE(f->view()->isEarlier(1));
    EXPECT_FALSE(f->view()->isEarlier(2));
    // Once every stored line is shown above, the button turns off.
    EXPECT_FALSE(button->isEnabled()); // nothing more
    // Another room's lines are not this room's.
    RoomWindow* other = join("Quiet");
    other->findChild<QPushButton*>("ShowEarlier")->click();
    // Quiet has no stored lines, so lines kept for Lounge do not appear in it.
    EXPECT_EQ(other->view()->earlierCount(), 0);
}

TEST_F(RoomHistoryTest, RoomChatIsNotKeptUnlessTurnedOn) {
    // Default options leave rooms off, so the line is shown but no conversation is written.
    store().setOptions(history::HistoryOptions{});
    RoomWindow* f = join("Lounge");
    say("Lounge", "bob", "unrecorded");
    EXPECT_TRUE(store().conversations().isEmpty());
    EXPECT_EQ(texts(f->view()), QStringList{"unrecorded"});
}

} // namespace
