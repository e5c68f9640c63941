/*
 * Checks the command text layer. nextCommand pulls one command at a time out of a buffer, and
 * CommandReader must match it command for command. makeCommand builds the wire layout.
 * escapeField/unescapeField and escapeChunk/unescapeChunk keep marker bytes out of field data,
 * with stripMarks and replaceAll as helpers. Random round-trips with fixed seeds check that
 * escaped output never contains either marker and always decodes back to its input.
 */
#include "net/Command.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRandomGenerator>

using namespace korvex::net;

namespace {
// One-byte strings holding the command-start and field-separator markers, so test inputs can be
// built by concatenation.
const QByteArray S(1, kCmdStart), F(1, kFieldSep);
}

TEST(NextCommand, ListedExamples) {
    // nextCommand removes the first command from text and leaves the next one in place. Fields are
    // numbered from 1, and asking for a field past the last gives an empty array.
    QByteArray text = S + "RLogin" + F + "1" + F + S + "p" + F;
    ParsedCommand cmd;
    ASSERT_TRUE(nextCommand(text, cmd));
    EXPECT_EQ(cmd.name, "RLogin");
    EXPECT_EQ(cmd.field(1), "1");
    EXPECT_EQ(cmd.field(2), "");
    EXPECT_EQ(text, S + "p" + F);
    ASSERT_TRUE(nextCommand(text, cmd));
    EXPECT_EQ(cmd.name, "p");
    EXPECT_EQ(cmd.field(1), "");
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(nextCommand(text, cmd));
}

// Each row gives an input, whether a command is found, its name and its fields. After the listed
// fields, the next field number must read as empty.
TEST(NextCommand, SyntaxCases) {
    struct Case {
        const char* what;
        QByteArray text;
        bool found;
        QByteArray name;
        QList<QByteArray> fields;
    };
    const Case cases[] = {
        {"no CmdStart", "hello" + F + "x", false, "", {}},
        {"junk before start ignored", "ab" + F + "cd" + S + "Name" + F + "v" + F, true, "Name", {"v"}},
        {"missing final FieldSep keeps last field", S + "N" + F + "a" + F + "b", true, "N", {"a", "b"}},
        {"name without FieldSep", S + "Nm", true, "Nm", {}},
        {"empty fields", S + "N" + F + F + F + "c" + F, true, "N", {"", "", "c"}},
        {"binary bytes in field", S + "N" + F + QByteArray("\0\xFF", 2) + F, true, "N", {QByteArray("\0\xFF", 2)}},
    };
    for (const auto& c : cases) {
        QByteArray text = c.text;
        ParsedCommand cmd;
        EXPECT_EQ(nextCommand(text, cmd), c.found) << c.what;
        EXPECT_EQ(cmd.name, c.name) << c.what;
        for (int i = 0; i < c.fields.size(); ++i) EXPECT_EQ(cmd.field(i + 1), c.fields[i]) << c.what;
        // Checks that no field was parsed beyond the ones listed.
        EXPECT_TRUE(cmd.field(int(c.fields.size()) + 1).isEmpty()) << c.what;
    }
}

// Sixty fields are sent but only the first 51 are kept. The parser then skips to the next start
// marker, so the surplus fields do not turn into a command of their own.
TEST(NextCommand, FiftyOneFieldsAndMore) {
    QList<QByteArray> fields;
    for (int i = 1; i <= 60; ++i) fields << QByteArray::number(i);
    QByteArray text = S + "Big" + F;
    for (const auto& f : fields) text += f + F;
    text += S + "Next" + F;
    ParsedCommand cmd;
    ASSERT_TRUE(nextCommand(text, cmd));
    for (int i = 1; i <= 51; ++i) EXPECT_EQ(cmd.field(i), QByteArray::number(i));
    EXPECT_TRUE(cmd.field(52).isEmpty());
    ASSERT_TRUE(nextCommand(text, cmd)); // the extra fields were dropped, not taken as the next command
    EXPECT_EQ(cmd.name, "Next");
}

// Builds 100 commands and checks that a CommandReader over the whole buffer yields the same names
// and fields, in the same order, as repeatedly consuming the buffer with nextCommand.
TEST(NextCommand, ReaderMatchesNextCommand) {
    QByteArray text;
    for (int i = 0; i < 100; ++i)
        text += makeCommand("C" + QByteArray::number(i), {"a", QByteArray::number(i)});
    CommandReader reader(text);
    ParsedCommand a, b;
    QByteArray rest = text;
    while (nextCommand(rest, a)) {
        ASSERT_TRUE(reader.next(b));
        ASSERT_EQ(a.name, b.name);
        ASSERT_EQ(a.fields, b.fields);
    }
    // Once nextCommand runs out, the reader must be exhausted too.
    EXPECT_FALSE(reader.next(b));
}

// Every part ends with the field separator, the name included. An empty field shows up as two
// separators in a row.
TEST(MakeCommand, Layout) {
    EXPECT_EQ(makeCommand("GetVersion"), S + "GetVersion" + F);
    EXPECT_EQ(makeCommand("X", {"a", "", "b"}), S + "X" + F + "a" + F + F + "b" + F);
}

TEST(FieldEscapes, Cases) {
    // escS and escF are the four-byte sequences escapeField writes in place of the start and
    // separator markers.
    const QByteArray escS("\xA9\xAE\xB1\xB5"), escF("\xA7\xA4\xB0\xAC");
    EXPECT_EQ(escapeField("a" + S + "b"), "a" + escS + "b");
    EXPECT_EQ(unescapeField("a" + escS + "b"), "a" + S + "b");
    EXPECT_EQ(escapeField(F + S), escF + escS);
    EXPECT_EQ(unescapeField(escF + escS), F + S);
    // Already-escaped text passes unchanged; stripMarks first breaks the sequence.
    EXPECT_EQ(escapeField("x" + escS), "x" + escS);
    EXPECT_EQ(stripMarks("x" + escS), "x\xB1\xB5");

    // Random data goes through stripMarks before escaping, because only stripped input is expected
    // to escape without markers and round-trip exactly.
    QRandomGenerator rng(7);
    for (int round = 0; round < 200; ++round) {
        QByteArray data(qsizetype(rng.bounded(64)), Qt::Uninitialized);
        for (char& c : data) c = char(rng.bounded(256));
        const QByteArray escaped = escapeField(stripMarks(data));
        ASSERT_FALSE(escaped.contains(kCmdStart));
        ASSERT_FALSE(escaped.contains(kFieldSep));
        ASSERT_EQ(unescapeField(escaped), stripMarks(data));
    }
}

// stripMarks removes at most 1000 of each of the two byte values. From 1005 and 1002 copies, 5 and
// 2 are left.
TEST(StripMarks, RemovesAtMostAThousandOfEach) {
    EXPECT_EQ(stripMarks("a\xAE" "b\xA9" "c"), "abc");
    const QByteArray many = QByteArray(1005, char(0xAE)) + QByteArray(1002, char(0xA9)) + "z";
    EXPECT_EQ(stripMarks(many), QByteArray(5, char(0xAE)) + QByteArray(2, char(0xA9)) + "z");
}

// Arguments are (from, to, text). Scanning resumes after each inserted replacement, so "banana"
// gains exactly one extra 'a' per 'a'. "aaaa" becomes "aa" and not "a", and an empty replacement
// simply deletes.
TEST(ReplaceAll, NeverRescansReplacement) {
    EXPECT_EQ(replaceAll("a", "aa", "banana"), "baanaanaa");
    EXPECT_EQ(replaceAll("aa", "a", "aaaa"), "aa");
    EXPECT_EQ(replaceAll("xy", "", "xyxyz"), "z");
    EXPECT_EQ(replaceAll("q", "r", "abc"), "abc");
}

// The escape byte is doubled, each marker becomes the escape byte followed by its own code byte,
// an unknown pair decodes to '?', and a lone escape byte at the end is kept.
TEST(ChunkEscapes, CasesAndRoundTrip) {
    const char Esc = char(0xDA);
    EXPECT_EQ(escapeChunk(QByteArray(1, Esc) + S + F + "x"),
              QByteArray(2, Esc) + Esc + "\xDB" + Esc + "\xDC" + "x");
    EXPECT_EQ(unescapeChunk(QByteArray(1, Esc) + "A" + "b"), "?b"); // unknown pair
    EXPECT_EQ(unescapeChunk("ab" + QByteArray(1, Esc)), "ab" + QByteArray(1, Esc)); // lone final byte kept

    QRandomGenerator rng(11);
    for (int round = 0; round < 300; ++round) {
        QByteArray data(qsizetype(rng.bounded(200)), Qt::Uninitialized);
        // Input is drawn from a six-byte alphabet that includes the escape byte and both code
        // bytes, so escape-like runs come up often.
        for (char& c : data) c = "\x9A\x9C\xDA\xDB\xDCx"[rng.bounded(6)];
        const QByteArray escaped = escapeChunk(data);
        ASSERT_FALSE(escaped.contains(kCmdStart));
        ASSERT_FALSE(escaped.contains(kFieldSep));
        ASSERT_EQ(unescapeChunk(escaped), data);
    }
}
