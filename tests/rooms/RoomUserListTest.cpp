/*
 * Checks how RoomUserList orders and describes the users of a room, under a manual clock so every
 * arrival, hand and flag change gets a stamp the test controls. Users are added with addRoomUser
 * and changed through the hand, camera, mic and flag setters. order() then reads the names row by
 * row for comparison with the expected layout. A seeded random run compares adjacent rows' sortKey
 * after every step, and lookOf is checked separately for captions, colours and icons.
 */
#include "rooms/RoomUserList.h"

#include "net/Clock.h"

#include <QRandomGenerator>
#include <QStringList>
#include <gtest/gtest.h>

using namespace korvex::rooms;
using korvex::net::Clock;
using korvex::net::ManualClock;

namespace {

// Installs a manual clock for the test's lifetime so stamps are chosen by the test.
struct ClockFixture : ::testing::Test {
    ManualClock clock;
    // The clock is installed on construction and removed in the destructor, so no later test reads
    // a clock that no longer exists.
    ClockFixture() { Clock::install(&clock); }
    ~ClockFixture() override { Clock::install(nullptr); }
};

// Lists the names row by row, read as Latin-1.
QStringList order(const RoomUserList& list) {
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        names << QString::fromLatin1(list.at(i).name);
    return names;
}

} // namespace

using RoomUserListTest = ClockFixture;

TEST_F(RoomUserListTest, OrderOfGroups) {
    RoomUserList list;
    // name, owner, type, flags, hand, mic, colour; one second between arrivals
    const struct {
        const char *name, *owner, *type, *hand, *mic;
    } arrivals[] = {
        {"other1", "0", "0", "0", "0"},  {"admin", "0", "3", "0", "0"},  {"hand1", "0", "0", "1", "0"},
        {"owner", "1", "0", "0", "0"},   {"mod", "0", "2", "0", "0"},    {"hand2", "0", "0", "1", "0"},
        {"speaker", "0", "0", "0", "1"}, {"other2", "0", "0", "0", "0"}, {"cam", "0", "0", "0", "0"},
    };
    for (const auto& a : arrivals) {
        list.addRoomUser(a.name, a.owner, a.type, "0000", a.hand, a.mic, "0");
        // One second between arrivals keeps every stamp distinct.
        clock.advance(1000);
    }
    list.setCamFlag("cam", true);
    // The mic holder comes first, then raised hands in the order raised, then type 3, type 2, the
    // owner and the camera user. The plain users come last, newest first: other2 arrived seven
    // seconds after other1 but precedes it.
    EXPECT_EQ(order(list),
              (QStringList{"speaker", "hand1", "hand2", "admin", "mod", "owner", "cam", "other2", "other1"}));
}

TEST_F(RoomUserListTest, HandsByMilliseconds) {
    RoomUserList list;
    list.addRoomUser("a", "0", "0", "0000", "0", "0", "0");
    list.addRoomUser("b", "0", "0", "0000", "0", "0", "0");
    // Hands are stamped to the millisecond: b raises at .099 and a at .100.
    clock.set(QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0, 99)));
    list.toggleHand("b");
    clock.set(QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0, 100)));
    list.toggleHand("a");
    EXPECT_EQ(order(list), (QStringList{"b", "a"})); // 99 ms before 100 ms
    list.toggleHand("b");                            // lowered: back among the others
    EXPECT_EQ(order(list), (QStringList{"a", "b"}));
    // After b lowers its hand, a holds the only raised hand, which is also the first.
    EXPECT_TRUE(list.firstHandIsMine("a"));
}

TEST_F(RoomUserListTest, RestrictionLowersHandExceptNotAll) {
    RoomUserList list;
    for (const char* n : {"h1", "h2", "h3", "x"}) {
        // Names starting with h arrive with a raised hand, 10 ms apart.
        list.addRoomUser(n, "0", "0", "0000", n[0] == 'h' ? "1" : "0", "0", "0");
        clock.advance(10);
    }
    // Flags "0001" leave h3's hand raised.
    list.setUserFlags("h3", std::nullopt, QByteArray("0001"), std::nullopt);
    EXPECT_TRUE(list.isHandRaised("h3"));
    // Flags "0100" lower h1's hand. h1 moves below h3, the last raised hand, but still above x.
    list.setUserFlags("h1", std::nullopt, QByteArray("0100"), std::nullopt);
    EXPECT_FALSE(list.isHandRaised("h1"));
    // parked right after the last raised hand
    EXPECT_EQ(order(list), (QStringList{"h2", "h3", "h1", "x"}));
    // Row 2 is h1: it keeps the flags as given, and its video flag reads "1".
    EXPECT_EQ(list.at(2).flags, "0100");
    EXPECT_EQ(list.at(2).videoFlag, "1");
}

TEST_F(RoomUserListTest, MicAndQueries) {
    RoomUserList list;
    list.addRoomUser("Alice", "0", "0", "0000", "1", "0", "0");
    list.addRoomUser("bob", "0", "0", "0000", "0", "0", "0");
    // The mic holder moves to the top even though Alice's hand is raised.
    list.setMicHolder("bob");
    EXPECT_EQ(order(list).first(), "bob");
    EXPECT_TRUE(list.hasMic("bob"));
    EXPECT_TRUE(list.micHeldByOtherThan("alice"));
    // The holder's name is matched ignoring case, so BOB counts as the holder himself.
    EXPECT_FALSE(list.micHeldByOtherThan("BOB"));
    list.markSpeakerTalking();
    EXPECT_EQ(list.look(0).voice, VoiceIcon::Mic);
    list.clearMicFlags();
    EXPECT_FALSE(list.hasMic("bob"));
    // Listing checks ignore case, unlike removal below.
    EXPECT_TRUE(list.isUserListed("ALICE"));
    list.removeRoomUser("ALICE"); // removal matches exact names only
    EXPECT_TRUE(list.isUserListed("alice"));
    list.removeRoomUser("Alice");
    EXPECT_FALSE(list.isUserListed("alice"));
    // Alice was the only raised hand, so none remain.
    EXPECT_FALSE(list.anyHandRaised());
}

TEST_F(RoomUserListTest, LooksOfUsers) {
    struct Case {
        const char *type, *owner, *colour;
        bool blocked;
        QByteArray caption;
        QColor colour_;
    };
    // Type 2 gives an @ caption in orange, type 3 red, and type 1 plain blue unless an owner.
    // Owners get @ and their own colour: 255 is red and 8388608 (0x800000) is blue 128. Type 7
    // gives no caption, so its colour is not checked.
    const Case cases[] = {
        {"2", "0", "0", false, "@u", QColor(255, 117, 0)},
        {"3", "0", "0", false, "@u", QColor(255, 0, 0)},
        {"1", "0", "0", false, "u", QColor(0, 0, 255)},
        {"1", "1", "255", false, "@u", QColor(255, 0, 0)},
        {"0", "1", "0", false, "@u", QColor(0, 0, 0)},
        {"0", "0", "8388608", true, "u [blocked]", QColor(0, 0, 128)},
        {"7", "0", "0", false, "", QColor()},
    };
    for (const auto& c : cases) {
        RoomUserData u;
        u.name = "u";
        u.accountType = korvex::session::listedAccountType(c.type);
        u.owner = c.owner;
        // The colour field is parsed as an unsigned decimal number.
        u.colour = QByteArray(c.colour).toUInt();
        const auto look = lookOf(u, c.blocked);
        EXPECT_EQ(look.caption, c.caption) << c.type << c.owner;
        if (!c.caption.isEmpty()) {
            EXPECT_EQ(look.colour, c.colour_) << c.type << c.owner;
        }
    }
    RoomUserData u;
    // Flags "0100" turn the text and video icons off, while the raised hand still shows as the
    // voice icon.
    u.setFlags("0100");
    u.hand = true;
    auto look = lookOf(u, false);
    EXPECT_EQ(look.text, TextIcon::Off);
    EXPECT_EQ(look.video, VideoIcon::Off);
    EXPECT_EQ(look.voice, VoiceIcon::Hand);
    // With "0010" the voice icon is off even though the hand is raised.
    u.setFlags("0010");
    EXPECT_EQ(lookOf(u, false).voice, VoiceIcon::Off);
}

// Sorted insertion and moves must leave the list exactly as a full sort by key would.
TEST_F(RoomUserListTest, IncrementalOrderMatchesFullSort) {
    // A fixed seed makes any failing step reproducible.
    QRandomGenerator rng(42);
    RoomUserList list;
    QList<QByteArray> names;
    for (int step = 0; step < 2000; ++step) {
        // Steps of 0 to 1499 ms include zero, so equal stamps also occur.
        clock.advance(qint64(rng.bounded(1500)));
        // Only 60 names over 2000 steps, so the same user is hit repeatedly, including unknown and
        // already-removed names.
        const QByteArray name = "u" + QByteArray::number(rng.bounded(60));
        switch (rng.bounded(6)) {
        case 0:
        case 1:
            if (!list.isUserListed(name))
                list.addRoomUser(name, rng.bounded(5) == 0 ? "1" : "0", QByteArray::number(rng.bounded(4)),
                                 "0000", rng.bounded(4) == 0 ? "1" : "0", "0", "0");
            break;
        case 2:
            list.toggleHand(name);
            break;
        case 3:
            list.setCamFlag(name, rng.bounded(2));
            break;
        case 4:
            list.removeRoomUser(name);
            break;
        case 5:
            // Either gives the mic to this name or clears it from this name.
            rng.bounded(2) ? list.setMicHolder(name) : list.clearMic(name);
            break;
        }
        // After every step each adjacent pair must be non-decreasing by sortKey. A failure reports
        // both the step and the row.
        for (int i = 1; i < list.count(); ++i)
            ASSERT_LE(sortKey(list.at(i - 1)), sortKey(list.at(i))) << "step " << step << " row " << i;
    }
}
