// The room windows against the real reference server: the client under test with its windows, the server
// restarted under it.
#include "../session/SessionFixture.h"
#include "net/TBBClient.h"
#include "rooms/RoomUserList.h"
#include "rooms/Rooms.h"
#include "rooms/TChatForm.h"
#include "support/ServerFixture.h"

#include <QCoreApplication>

using namespace korvex;
using rooms::TChatForm;

namespace {

class RoomServerTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        for (const char* n : {"alice", "bob", "carol"})
            service.AddUser(n);
        service.Server().Rooms().SeedDemo();
        rooms::Ui().ShowWindows = false;
        StartDataModule("localhost\r\n127.0.0.1\r\n" + QByteArray::number(service.Port()) + "\r\n");
        rooms::RegisterRoomHandlers(*dm);
        dm->StartConnection();
        ASSERT_TRUE(WaitFor([this] { return dm->MainClient->Active(); }));
        dm->SendCmd("Login", {"alice", "secret1", dm->MacAddress, dm->PcId()});
        ASSERT_TRUE(WaitFor([this] { return dm->SessionOnline(); }));
    }
    void TearDown() override {
        for (TChatForm* f : TChatForm::All(*dm))
            delete f;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionTest::TearDown();
    }
    TChatForm* Enter(const QByteArray& room) {
        dm->SendCmd("JoinRoom", {"alice", "Lobby", room, ""});
        TChatForm* f = nullptr;
        EXPECT_TRUE(
            WaitFor([&] { return (f = TChatForm::FindByRoom(*dm, room)) && f->Users().Count() > 0; }));
        return f;
    }
    // The server stops and comes back on its port; the client finds it again at its next retry.
    void RestartServer() {
        service.Restart();
        ASSERT_TRUE(WaitFor([this] { return !dm->SessionOnline(); }));
        Advance(10000);
        ASSERT_TRUE(WaitFor([this] { return dm->SessionOnline(); }, 10000));
    }
    korvex::testing::ServerFixture service;
};

TEST_F(RoomServerTest, RoomGoneWithTheServerClosesItsWindow) {
    dm->SendCmd("NewRoom", {"Lobby", "Alices Den", "", "alice", "0", ""});
    TChatForm* f = Enter("Alices Den");
    ASSERT_NE(f, nullptr);
    RestartServer();
    // A user room ends with the server: the re-join is refused and the window goes, with one notice.
    ASSERT_TRUE(WaitFor([&] { return TChatForm::FindByRoom(*dm, "Alices Den") == nullptr; }));
    ASSERT_TRUE(WaitFor([&] { return !dialogs.shown.isEmpty(); }));
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.Texts()[0].contains("\"Alices Den\"")) << dialogs.Texts()[0].toStdString();
}

TEST_F(RoomServerTest, PermanentRoomIsEnteredAgainAndFresh) {
    TChatForm* f = Enter("Welcome");
    ASSERT_NE(f, nullptr);
    RestartServer();
    ASSERT_TRUE(WaitFor([&] { return !f->RejoinPending() && f->Users().Count() == 1; }));
    EXPECT_EQ(TChatForm::FindByRoom(*dm, "Welcome"), f);
    EXPECT_TRUE(f->StatusText().isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(RoomServerTest, OwnersRestrictionStaysInHisRoom) {
    auto bob = service.LoggedOn("bob");
    bob->Send("NewRoom", {"Lobby", "Bobs Den", "", "bob", "0", ""});
    ASSERT_TRUE(bob->WaitFor("RNewRoom", korvex::testing::Field(1, "OK")));
    bob->Send("JoinRoom", {"bob", "Lobby", "Bobs Den", ""});
    ASSERT_TRUE(bob->WaitFor("RJoinRoom"));
    TChatForm* den = Enter("Bobs Den");
    ASSERT_NE(den, nullptr);
    bob->Send("SetRDot", {"alice", "1000", "Bobs Den"});
    ASSERT_TRUE(WaitFor([&] { return dm->RestrictNoText; }));
    den->SetSendBoxText("hello?");
    den->SendText();
    EXPECT_EQ(den->StatusText(), rooms::NoTextStatus);
    EXPECT_FALSE(bob->Receives("ChatMsg"));

    // In another room she is heard.
    auto carol = service.LoggedOn("carol");
    carol->Send("JoinRoom", {"carol", "Lobby", "Welcome", ""});
    ASSERT_TRUE(carol->WaitFor("RJoinRoom"));
    den->Leave();
    TChatForm* welcome = Enter("Welcome");
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !dm->RestrictNoText; }));
    welcome->SetSendBoxText("hello");
    welcome->SendText();
    const auto line = carol->WaitFor("ChatMsg", korvex::testing::Field(2, "alice"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->field(3).contains("hello"));
}

} // namespace
