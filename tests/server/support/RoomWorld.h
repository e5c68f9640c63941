#pragma once

#include "ServerFixture.h"

#include <gtest/gtest.h>

namespace korvex::testing {

// Demo groups and rooms, and users of every type.
struct RoomWorld : ServerFixture {
    explicit RoomWorld(server::ServerConfig config = defaultConfig()) : ServerFixture(std::move(config)) {
        addUser("alice");
        addUser("bob");
        addUser("carol");
        addUser("paid", 1);
        addUser("mod", 2);
        addUser("admin", 3);
        server().rooms().seedDemo();
    }
    // Logs on and enters room, the answers taken from the inbox.
    std::unique_ptr<TestClient> inRoom(const QByteArray& nick, const QByteArray& room,
                                       const QByteArray& password = {}, const QByteArray& invisible = "0") {
        auto c = loggedOn(nick);
        c->send("JoinRoom", {nick, "Lobby", room, password, invisible});
        EXPECT_TRUE(c->waitFor("RJoinRoom", Field(1, room))) << nick.constData();
        c->send("GetChatUsers", {room});
        EXPECT_TRUE(c->waitFor("ChatOnLine", Field(1, nick)));
        c->clearInbox();
        return c;
    }
};

} // namespace korvex::testing
