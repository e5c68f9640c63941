#include "rooms/RoomWindowRegistry.h"

#include "session/ClientContext.h"

#include <gtest/gtest.h>

using korvex::rooms::RoomWindowRegistry;

TEST(RoomWindowRegistry, TheCurrentEntryIsTheLastAddedOrFoundAndSurvivesRemovals) {
    korvex::session::ClientContext ctx;
    RoomWindowRegistry& r = RoomWindowRegistry::of(ctx);
    EXPECT_EQ(&RoomWindowRegistry::of(ctx), &r); // one registry per session
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.current(), "");

    r.add("chat1", "Lounge");
    r.add("chat2", "Quiet");
    r.add("chat3", "Lobby");
    EXPECT_EQ(r.current(), "chat3");
    EXPECT_EQ(r.findRoom("lounge"), "chat1"); // ignoring case, and it becomes current
    EXPECT_EQ(r.current(), "chat1");
    EXPECT_EQ(r.findRoom("Nowhere"), "");
    EXPECT_EQ(r.current(), "chat1"); // a miss keeps the current entry

    // The current entry keeps its position: removing the first one makes the next one current.
    r.remove("chat1");
    EXPECT_EQ(r.current(), "chat2");
    r.findRoom("Lobby");
    r.remove("chat3"); // past the end: the new last entry
    EXPECT_EQ(r.current(), "chat2");
    r.remove("chat9"); // unknown: nothing
    EXPECT_EQ(r.windowNames(), QList<QByteArray>{"chat2"});
    r.remove("chat2");
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.current(), "");
}
