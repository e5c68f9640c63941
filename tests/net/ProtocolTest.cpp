/*
 * Checks the command tables and the build and read functions that use them. checkList walks each
 * direction's ProtocolEntry rows, where number 0 starts a command and the nonzero rows after it
 * are its fields. makeCommand writes values in order, while buildCommand places typed field values
 * by their field number. nextCommand reads text back into a ParsedCommand, which is indexed with
 * typed field constants.
 */
#include "net/Protocol.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace korvex::net;

namespace {

// The list's own rules: each command once per direction, each field right after its command, field names
// unique within a command, numbers among the 51 a command text carries, and a line of description for
// everything.
void checkList(const char* direction, const ProtocolEntry* begin, const ProtocolEntry* end) {
    // The direction, and the command and field traced at the next step, label every failure so a
    // bad row can be found in the table.
    SCOPED_TRACE(direction);
    QSet<QByteArray> commands;
    QSet<QByteArray> fieldsOfCurrent;
    // current is the last command row seen; a field row naming a different command fails, which
    // catches fields placed away from their command.
    QByteArray current;
    for (const ProtocolEntry* e = begin; e != end; ++e) {
        SCOPED_TRACE((QByteArray(e->command) + " " + e->field).toStdString());
        EXPECT_STRNE(e->description, "");
        // A row with number 0 is a command: it must have no field name and must not already appear
        // in this direction, and it starts a fresh set of field names.
        if (e->number == 0) {
            EXPECT_STREQ(e->field, "");
            EXPECT_FALSE(commands.contains(e->command)) << "listed twice";
            commands.insert(e->command);
            current = e->command;
            fieldsOfCurrent.clear();
            continue;
        }
        EXPECT_EQ(QByteArray(e->command), current) << "field away from its command";
        EXPECT_GE(e->number, 1);
        // Field numbers run from 1 up to kCommandFieldCount, the field count a command text
        // carries.
        EXPECT_LE(e->number, kCommandFieldCount);
        EXPECT_FALSE(fieldsOfCurrent.contains(e->field)) << "field name used twice";
        fieldsOfCurrent.insert(e->field);
    }
    // An empty table would pass every check in the loop, so at least one command is required.
    EXPECT_FALSE(commands.isEmpty());
}

} // namespace

TEST(Protocol, CommandListsAreWellFormed) {
    checkList("to server", std::begin(kCommandsToServer), std::end(kCommandsToServer));
    checkList("to client", std::begin(kCommandsToClient), std::end(kCommandsToClient));
}

TEST(Protocol, FieldsReadByName) {
    // Values by position: User 1 "bob", Room 2 "Lobby", Flags 5 "0100", Colour 8 "255", Quiet 10
    // "1".
    QByteArray text =
        makeCommand("ChatOnLine", {"bob", "Lobby", "1", "2", "0100", "0", "1", "255", "0", "1"});
    ParsedCommand cmd;
    // nextCommand returns true when a whole command was read into cmd.
    ASSERT_TRUE(nextCommand(text, cmd));
    EXPECT_EQ(cmd.name, toClient::ChatOnLine::Command::name);
    EXPECT_EQ(cmd[toClient::ChatOnLine::User], "bob");
    EXPECT_EQ(cmd[toClient::ChatOnLine::Room], "Lobby");
    EXPECT_EQ(cmd[toClient::ChatOnLine::Flags], "0100");
    EXPECT_EQ(cmd[toClient::ChatOnLine::Colour], "255");
    EXPECT_EQ(cmd[toClient::ChatOnLine::Quiet], "1");
    // A field the sender left out reads empty.
    text = makeCommand("Invite", {"alice", "bob", "Chat", "Lobby"});
    ASSERT_TRUE(nextCommand(text, cmd));
    EXPECT_EQ(cmd[toClient::Invite::Room], "Lobby");
    EXPECT_EQ(cmd[toClient::Invite::Locked], "");
}

TEST(Protocol, BuildFillsFieldsByNumberWhateverTheOrder) {
    using namespace toServer;
    struct Case {
        const char* what;
        QByteArray built;
        QByteArray expected;
    };
    // The order of the arguments does not matter. Any field below the highest one given is written
    // empty; for example Find has Nick as field 4 and Country as field 8, so three empty fields
    // come first and three come between. Writing stops at the highest given field, even when that
    // field's value is empty.
    const Case cases[] = {
        {"in order",
         buildCommand(Login::Nick("alice"), Login::Password("pw"), Login::MacAddress("m"), Login::PcId("p")),
         makeCommand("Login", {"alice", "pw", "m", "p"})},
        {"any order",
         buildCommand(Login::PcId("p"), Login::Nick("alice"), Login::MacAddress("m"), Login::Password("pw")),
         makeCommand("Login", {"alice", "pw", "m", "p"})},
        {"gaps stay empty", buildCommand(Find::Nick("al"), Find::Country("49")),
         makeCommand("Find", {{}, {}, {}, "al", {}, {}, {}, "49"})},
        {"a trailing empty field is written when given",
         buildCommand(JoinRoom::OwnNick("a"), JoinRoom::Group("g"), JoinRoom::Room("r"),
                      JoinRoom::Password({}), JoinRoom::Invisible({})),
         makeCommand("JoinRoom", {"a", "g", "r", {}, {}})},
        {"a field given twice keeps the last value", buildCommand(p::OwnNick("x"), p::OwnNick("alice")),
         makeCommand("p", {"alice"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.built, c.expected) << c.what;
}
