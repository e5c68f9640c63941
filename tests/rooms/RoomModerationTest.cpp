/*
 * Table tests of the room moderation helpers: flag changes from the red dots and from a double
 * click, mayRestrict on the own and target account types, and the entries of a room user's menu
 * built from facts about the clicked user. Each row gives inputs and the expected result, and a
 * failing row prints its inputs.
 */
#include "rooms/RoomModeration.h"

#include <gtest/gtest.h>

using namespace korvex::rooms;

TEST(RoomModeration, RedDotFlags) {
    // NoVoice sets the third character, so "1000" gives "1010". Empty flags are read as "0000",
    // giving "0010". In "1x11", clearing NoText gives "0011", so the 'x' comes out as 0. NoVideo
    // on "1111" clears the second character and gives "1011".
    EXPECT_EQ(redDotFlags("1000", RedDot::NoVoice, true), "1010");
    EXPECT_EQ(redDotFlags("", RedDot::NoVoice, true), "0010");
    EXPECT_EQ(redDotFlags("1x11", RedDot::NoText, false), "0011");
    EXPECT_EQ(redDotFlags("1111", RedDot::NoVideo, false), "1011");
    // Empty flags give all four set; a leading "1" gives all four clear.
    EXPECT_EQ(doubleClickFlags(""), "1111");
    EXPECT_EQ(doubleClickFlags("1"), "0000");
}

TEST(RoomModeration, Rights) {
    struct Case {
        const char* own;
        bool owns;
        const char* target;
        bool self;
        bool allowed;
    };
    // The last two: a type the list does not know protects nobody; an own type the logon never gives
    // moderates nothing.
    const Case cases[] = {
        {"3", false, "0", false, true},  {"2", false, "1", false, true},  {"0", true, "0", false, true},
        {"0", false, "0", false, false}, {"3", false, "2", false, false}, {"2", false, "3", false, false},
        {"3", false, "0", true, false},  {"3", false, "7", false, true},  {"9", false, "0", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mayRestrict(korvex::session::parseAccountType(c.own), c.owns,
                              korvex::session::listedAccountType(c.target), c.self),
                  c.allowed)
            << c.own << c.owns << c.target << c.self;
}

TEST(RoomModeration, UserMenuEntries) {
    struct Case {
        const char* ownType;
        bool owns, self, onlineContact, offlineContact, blocked;
        // sendEntries, adminsPack, ban, roomBanner, addContact, deleteContact, addBlock, removeBlock
        bool expected[8];
    };
    // A self target gets nothing except deleting an offline contact. Type 3 gets ban only while
    // not owning the room. Type 0 owning gets the admin pack but no room banner.
    const Case cases[] = {
        {"0", false, false, false, false, false, {true, false, false, false, true, false, true, false}},
        {"0", false, true, false, false, false, {false, false, false, false, false, false, false, false}},
        {"0", false, false, true, false, true, {true, false, false, false, false, true, false, true}},
        {"0", false, true, true, false, true, {false, false, false, false, false, false, false, false}},
        // An offline contact can be removed even when it is the own name.
        {"0", false, true, false, true, false, {false, false, false, false, false, true, false, false}},
        {"1", true, false, false, false, false, {true, true, false, true, true, false, true, false}},
        {"0", true, false, false, false, false, {true, true, false, false, true, false, true, false}},
        {"2", false, false, false, false, false, {true, true, false, true, true, false, true, false}},
        {"3", false, false, false, false, false, {true, true, true, true, true, false, true, false}},
        {"3", true, false, false, false, false, {true, true, false, true, true, false, true, false}},
    };
    for (const Case& c : cases) {
        RoomMenuFacts facts;
        facts.ownType = korvex::session::parseAccountType(c.ownType);
        facts.ownsRoom = c.owns;
        facts.targetIsSelf = c.self;
        facts.targetOnlineContact = c.onlineContact;
        facts.targetOfflineContact = c.offlineContact;
        facts.targetBlocked = c.blocked;
        const ChatMenuState s = roomUserMenu(facts);
        const bool shown[8] = {s.sendEntries, s.adminsPack,    s.ban,      s.roomBanner,
                               s.addContact,  s.deleteContact, s.addBlock, s.removeBlock};
        // Each entry is checked on its own, so a failure names its index in the column order
        // above.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(shown[i], c.expected[i])
                << "case type " << c.ownType << " owns " << c.owns << " self " << c.self << " entry " << i;
    }
}
