/*
 * Checks room banners end to end on the shared room fixture. The tests cover a room's own banner
 * and its impression and click counts, which senders may set which addresses, house banners taking
 * turns in rooms that have none of their own, and the limits on pictures relayed through chat.
 * They also cover the advertisement address that only an administrator may set, which is stored in
 * MariaDB when the environment names one. Each test builds its own RoomWorld, some from an altered
 * default config, and asserts on Banner replies and on room state read from the server.
 */
#include "support/RoomWorld.h"

#include "net/Command.h"

#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

using korvex::net::escapeField;
using korvex::testing::Field;
using korvex::testing::RoomWorld;

namespace {

// Addresses are sent through escapeField, and Banner fields 2 and 3 return them in the same form
// as these constants.
const QByteArray kImage = "http://banners.example/one.gif";
const QByteArray kClick = "https://shop.example/";

TEST(ServerBanners, OwnBannerGoesToEveryMemberAndIsCounted) {
    RoomWorld w;
    auto paid = w.loggedOn("paid");
    paid->send("NewRoom", {"Lobby", "Paid Den", "", "paid", "0", ""});
    ASSERT_TRUE(paid->waitFor("RNewRoom", Field(1, "OK")));
    paid->send("JoinRoom", {"paid", "Lobby", "Paid Den", ""});
    ASSERT_TRUE(paid->waitFor("RJoinRoom"));
    auto bob = w.inRoom("bob", "Paid Den");
    // Clears what paid received while setting up, so the next Banner he waits for comes from
    // SetRoomBanner.
    paid->clearInbox();

    // No banner yet: nothing comes back, the strip stays hidden.
    bob->send("GetBanner", {"0", "chat3", "Paid Den"});
    EXPECT_FALSE(bob->receives("Banner"));

    // The SetRoomBanner fields are the room, the image, the click address, and the window named in
    // the echo.
    paid->send("SetRoomBanner", {"Paid Den", escapeField(kImage), escapeField(kClick), "chat7"});
    const auto own = paid->waitFor("Banner");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->field(2), kImage);
    EXPECT_EQ(own->field(3), kClick);
    EXPECT_EQ(own->field(5), "chat7"); // the editor's window
    EXPECT_EQ(own->field(7), "Paid Den");
    const auto other = bob->waitFor("Banner");
    ASSERT_TRUE(other);
    // Field 6, the banner id, is the same for every member; field 4 is the rotation time, 60 under
    // the default config.
    EXPECT_EQ(other->field(6), own->field(6));
    EXPECT_EQ(other->field(4), "60");

    bob->send("GetBanner", {"0", "chat3", "Paid Den"});
    const auto asked = bob->waitFor("Banner");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->field(5), "chat3");
    const qint64 id = asked->field(6).toLongLong();
    ASSERT_GT(id, 0);
    // Two valid impressions and one click; the non-numeric id is not counted, so the totals come
    // to 2 and 1.
    bob->send("ShowBanner", {asked->field(6)});
    paid->send("ShowBanner", {asked->field(6)});
    bob->send("ClickBanner", {asked->field(6)});
    bob->send("ShowBanner", {"not a number"});
    bob->send("GetBanner", {"0", "chat3", "Paid Den"});
    // Waiting for this later Banner means the earlier ShowBanner and ClickBanner commands have
    // been handled before the counts are read.
    ASSERT_TRUE(bob->waitFor("Banner")); // the counts above are stored by now
    const auto counts = w.server().rooms().bannerCounts(id);
    EXPECT_EQ(counts.impressions, 2);
    EXPECT_EQ(counts.clicks, 1);

    // A new banner counts from zero under a new id.
    paid->send("SetRoomBanner", {"Paid Den", escapeField("https://banners.example/two.png"), "", "chat7"});
    const auto second = bob->waitFor("Banner");
    ASSERT_TRUE(second);
    EXPECT_NE(second->field(6), asked->field(6));
    EXPECT_EQ(w.server().rooms().bannerCounts(second->field(6).toLongLong()).impressions, 0);
}

TEST(ServerBanners, WhoMaySetWhichAddresses) {
    RoomWorld w;
    auto alice = w.loggedOn("alice"); // a normal account owning a room
    alice->send("NewRoom", {"Lobby", "Alices", "", "alice", "0", ""});
    ASSERT_TRUE(alice->waitFor("RNewRoom", Field(1, "OK")));
    // A normal account's banner is not stored and gets no reply. Sending p and waiting 100 ms for
    // a reply that never comes gives the server time to handle it before the room is read.
    alice->send("SetRoomBanner", {"Alices", escapeField(kImage), "", ""});
    alice->send("p");
    alice->receives("none", {}, 100);
    EXPECT_TRUE(w.server().rooms().roomNamed("Alices")->bannerUrl.isEmpty());

    auto mod = w.loggedOn("mod");
    struct Case {
        QByteArray image, click;
        bool stored;
    };
    const Case cases[] = {
        {"file:///etc/passwd", "", false},
        {"javascript:alert(1)", "", false},
        {kImage, "file:///home", false},
        {"http://", "", false},
        {"HTTPS://banners.example/x.jpg", kClick, true},
    };
    // Refused cases answer with TechMsg and accepted ones answer nothing, so the same p-and-wait
    // flush is used for them.
    for (const Case& c : cases) {
        mod->send("SetRoomBanner", {"Alices", escapeField(c.image), escapeField(c.click), ""});
        if (c.stored) {
            mod->send("p");
            mod->receives("none", {}, 100);
            EXPECT_EQ(w.server().rooms().roomNamed("Alices")->bannerUrl, c.image);
        } else {
            EXPECT_TRUE(mod->waitFor("TechMsg")) << c.image.constData();
            EXPECT_TRUE(w.server().rooms().roomNamed("Alices")->bannerUrl.isEmpty()) << c.image.constData();
        }
    }
}

TEST(ServerBanners, HouseBannersTakeTurnsInRoomsWithoutTheirOwn) {
    auto config = RoomWorld::defaultConfig();
    // The ftp entry is never shown, so the two usable banners alternate a, b, a.
    config.houseBanners = {{"http://house.example/a.gif", "http://house.example/"},
                           {"ftp://house.example/skipped.gif", ""},
                           {"http://house.example/b.jpg", ""}};
    config.bannerRotationSeconds = 5;
    RoomWorld w(config);
    auto bob = w.inRoom("bob", "Welcome");
    // Each request carries field 1 of the previous Banner, and 0 starts the rotation; three
    // requests give a, b, a.
    QByteArray request = "0";
    QList<QByteArray> images;
    for (int i = 0; i < 3; ++i) {
        bob->send("GetBanner", {request, "chat1", "Welcome"});
        const auto b = bob->waitFor("Banner");
        ASSERT_TRUE(b);
        EXPECT_EQ(b->field(4), "5");
        images << b->field(2);
        request = b->field(1);
    }
    EXPECT_EQ(images, (QList<QByteArray>{"http://house.example/a.gif", "http://house.example/b.jpg",
                                         "http://house.example/a.gif"}));
    // Not a member: no banner.
    auto carol = w.loggedOn("carol");
    carol->send("GetBanner", {"0", "chat1", "Welcome"});
    // carol is online but not a member of Welcome.
    EXPECT_FALSE(carol->receives("Banner"));
}

TEST(ServerBanners, PicturesRelayedUnlessPaintingIsOffOrTooLarge) {
    auto config = RoomWorld::defaultConfig();
    // The small picture below stays under 4096 bytes; the 5000-byte message goes over the limit.
    config.maxPictureBytes = 4096;
    RoomWorld w(config);
    auto alice = w.inRoom("alice", "Welcome");
    auto bob = w.inRoom("bob", "Welcome");
    const QByteArray picture = escapeField(QByteArray("GIF89a\x9A\x9C", 8) + QByteArray(100, 'x'));
    alice->send("ChatMsg", {"Welcome", "alice", "<b>alice: </b>", picture});
    const auto relayed = bob->waitFor("ChatMsg");
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->field(4), picture);
    EXPECT_TRUE(alice->waitFor("ChatMsg")); // the sender's own echo

    // The oversized message gets a SysMsg back to the sender and reaches nobody else.
    alice->send("ChatMsg", {"Welcome", "alice", "<b>alice: </b>", QByteArray(5000, 'x')});
    EXPECT_TRUE(alice->waitFor("SysMsg"));
    EXPECT_FALSE(bob->receives("ChatMsg"));

    // With painting off, even the small picture is refused, while plain text on the next send
    // still goes through.
    w.server().rooms().setPaintOff("Welcome", true);
    alice->send("ChatMsg", {"Welcome", "alice", "<b>alice: </b>", picture});
    EXPECT_TRUE(alice->waitFor("SysMsg"));
    EXPECT_FALSE(bob->receives("ChatMsg"));
    alice->send("ChatMsg", {"Welcome", "alice", "<b>alice: </b>text still goes"});
    EXPECT_TRUE(bob->waitFor("ChatMsg"));
}

TEST(ServerBanners, AdvertisementAddressOnlyFromAdministrators) {
    const auto env = QProcessEnvironment::systemEnvironment();
    auto config = RoomWorld::defaultConfig();
    // Without KORVEX_MARIADB_PORT no advertisement database is configured; the test then checks
    // the refusal text and skips.
    const bool database = env.contains("KORVEX_MARIADB_PORT");
    if (database) {
        config.advertHost = "127.0.0.1";
        config.advertPort = env.value("KORVEX_MARIADB_PORT").toInt();
        config.advertDatabase = env.value("KORVEX_MARIADB_DATABASE");
        config.advertUser = env.value("KORVEX_MARIADB_ADMIN");
        config.advertPassword = env.value("KORVEX_MARIADB_ADMIN_PASSWORD");
    }
    RoomWorld w(config);
    auto mod = w.loggedOn("mod");
    // A console command from a moderator is refused like every other one.
    mod->send("SetRoomBanner", {"ADBANNER", escapeField("http://ads.example/mod"), "TEST", "ADMIN"});
    EXPECT_TRUE(mod->waitFor("TechMsg"));
    auto admin = w.loggedOn("admin");
    // Even from an administrator, a non-http address is refused.
    admin->send("SetRoomBanner", {"ADBANNER", escapeField("file:///x"), "TEST", "ADMIN"});
    EXPECT_TRUE(admin->waitFor("TechMsg"));
    // The millisecond suffix makes the address differ on every run, so the later SELECT cannot
    // match a row left behind by an earlier run.
    const QByteArray url = "http://ads.example/notice-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    admin->send("SetRoomBanner", {"ADBANNER", escapeField(url), "TEST", "ADMIN"});
    // The wait is raised to 10 seconds to allow for the database write.
    const auto answer = admin->waitFor("TechMsg", {}, 10000);
    ASSERT_TRUE(answer);
    if (!database) {
        EXPECT_TRUE(answer->field(1).contains("not configured"));
        GTEST_SKIP() << "no MariaDB (run under scripts/with-test-services)";
    }
    EXPECT_EQ(answer->field(1), "The advertisement address was updated.");
    {
        // A separately named connection reads the row back with the reader account. The inner
        // scope ends db before removeDatabase, which Qt expects when a connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "banner-test");
        db.setHostName("127.0.0.1");
        db.setPort(config.advertPort);
        db.setDatabaseName(config.advertDatabase);
        db.setUserName(env.value("KORVEX_MARIADB_READER"));
        db.setPassword(env.value("KORVEX_MARIADB_READER_PASSWORD"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT url FROM banner WHERE name = 'ADBANNER'"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString().toLatin1(), url);
    }
    QSqlDatabase::removeDatabase("banner-test");
}

} // namespace
