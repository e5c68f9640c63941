#include "net/Protocol.h"
#include "session/CommandDispatcher.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace korvex;
using namespace korvex::net::toClient;
using session::CommandDispatcher;

namespace {

net::ParsedCommand received(const QByteArray& text) {
    QByteArray rest = text;
    net::ParsedCommand cmd;
    EXPECT_TRUE(net::nextCommand(rest, cmd));
    return cmd;
}

const net::ParsedCommand kTechMsg = received(net::buildCommand(TechMsg::Text("No such room")));

} // namespace

// Layers subscribe independently: each sees the command, in the order they were installed, reading the
// fields of that command by name.
TEST(CommandDispatcher, EveryListenerRunsInSubscriptionOrder) {
    CommandDispatcher dispatcher;
    QStringList seen;
    dispatcher.on([&](TechMsg::View c) { seen << "session " + QString(c[TechMsg::Text]); });
    dispatcher.on([&](TechMsg::View) { seen << "contacts"; });
    dispatcher.on([&](TechMsg::View) { seen << "rooms"; });
    EXPECT_TRUE(dispatcher.dispatch(kTechMsg));
    EXPECT_EQ(seen, QStringList({"session No such room", "contacts", "rooms"}));
}

// A screen runs before the listeners; when it takes the command nobody else sees it, and when it lets it pass
// everyone does.
TEST(CommandDispatcher, ScreenTakesCommandOrLetsItPass) {
    for (const bool take : {true, false}) {
        CommandDispatcher dispatcher;
        QStringList seen;
        dispatcher.on([&](TechMsg::View) { seen << "box"; });
        dispatcher.screen([&](TechMsg::View) {
            seen << "screen";
            return take;
        });
        EXPECT_TRUE(dispatcher.dispatch(kTechMsg));
        EXPECT_EQ(seen, take ? QStringList({"screen"}) : QStringList({"screen", "box"})) << take;
    }
}

TEST(CommandDispatcher, UnknownCommandIsReportedAndIgnored) {
    CommandDispatcher dispatcher;
    int calls = 0;
    dispatcher.on([&](ChatMsg::View) { ++calls; });
    EXPECT_FALSE(dispatcher.dispatch(kTechMsg));
    EXPECT_FALSE(dispatcher.has("TechMsg"));
    EXPECT_TRUE(dispatcher.has("ChatMsg"));
    EXPECT_EQ(calls, 0);
}

// A reply can open a window that subscribes to the same command while it is being dispatched (and thousands of
// commands go through one table): the new listener must neither break the running loop nor be lost.
TEST(CommandDispatcher, ListenerAddedDuringDispatchRunsAfterTheOthers) {
    CommandDispatcher dispatcher;
    QStringList seen;
    dispatcher.on([&](TechMsg::View) {
        seen << "first";
        if (seen.size() == 1)
            for (int i = 0; i < 100; ++i) dispatcher.on([&, i](TechMsg::View) { seen << QString::number(i); });
    });
    dispatcher.dispatch(kTechMsg);
    ASSERT_EQ(seen.size(), 101);
    EXPECT_EQ(seen.front(), "first");
    EXPECT_EQ(seen.back(), "99");
}
