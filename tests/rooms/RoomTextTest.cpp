/*
 * Checks the room text helpers without a connection or windows. composeRoomLine turns typed text,
 * a style, a name colour and a nick into the html line for a room, together with whether it was
 * sent and what stays in the send box. roomSystemLine builds the red notice line.
 * legibleNameColour and contrastTextColour choose readable colours. Each test calls a helper with
 * fixed inputs and compares the exact or partial output.
 */
#include "rooms/RoomText.h"

#include <gtest/gtest.h>

using namespace korvex;
using rooms::composeRoomLine;

namespace {

// Non-bold, size "2", Tahoma. Note that the name label expected below uses size 3, not this
// style's size.
chat::TextStyle plainStyle() {
    chat::TextStyle s;
    s.bold = false;
    s.size = "2";
    s.face = "Tahoma";
    return s;
}

// The label every composed line starts with: the nick in bold, in the name colour, followed by a
// colon.
QByteArray label(const QByteArray& nick) {
    return "<font size=\"3\" color=\"#336699\"><b>" + nick + ": </b></font>";
}

} // namespace

TEST(RoomLine, BuildsNameLabelAndStyledText) {
    // The padded input checks trimming. The fifth argument (false) means no restriction, and the
    // sixth (true) lets the line be sent.
    const auto line = composeRoomLine("  hello  ", plainStyle(), "#336699", "alice", false, true);
    ASSERT_TRUE(line.sent);
    EXPECT_TRUE(line.html.startsWith(label("alice"))) << line.html.constData();
    EXPECT_TRUE(line.html.contains("hello"));
    EXPECT_FALSE(line.html.contains("\r\n"));
    EXPECT_TRUE(line.sendBox.isEmpty());
}

TEST(RoomLine, TypedTextCases) {
    struct Case {
        const char* what;
        const char* typedUtf8;
        bool restricted;
        bool sent;
        QByteArray mustContain;
        QByteArray mustNotContain;
        QString sendBoxAfter;
    };
    // Each row is UTF-8 decoded before composing. An empty mustContain or mustNotContain skips
    // that check, and the restricted row expects no sending, with the trimmed raw text left in the
    // box.
    const Case cases[] = {
        {"markup is escaped", "<b>hi</b>", false, true, "&lt;b&gt;hi&lt;/b&gt;", "<b>hi", ""},
        {"typed references arrive as typed", "&lt; &amp;", false, true, "&amp;lt; &amp;amp;", "", ""},
        {"marks travel as references", "a\u00A9 b\u00AE c", false, true, "a&#169; b&#174; c", "\xA9", ""},
        {"blank lines send nothing", " \n \n\t", false, false, "", "", ""},
        {"no text keeps the typed text, trimmed", "  <i>x &amp;  ", true, false, "", "", "<i>x &amp;"},
        {"reserved bytes as references, SUB as a blank",
         "a\u0161b\u0153c\x1A"
         "d",
         false, true, "a&#353;b&#339;c d", "\x9A", ""},
        {"characters the page lacks", "\u65E5 \U0001F600", false, true, "&#26085; &#128512;", "?", ""},
        {"links", "see http://korvex.example/x now", false, true, "<a href=\"http://korvex.example/x\"", "",
         ""},
    };
    for (const Case& c : cases) {
        const auto line = composeRoomLine(QString::fromUtf8(c.typedUtf8), plainStyle(), "#336699", "alice",
                                          c.restricted, true);
        EXPECT_EQ(line.sent, c.sent) << c.what;
        if (!c.mustContain.isEmpty()) {
            EXPECT_TRUE(line.html.contains(c.mustContain)) << c.what << ": " << line.html.constData();
        }
        if (!c.mustNotContain.isEmpty()) {
            EXPECT_FALSE(line.html.contains(c.mustNotContain)) << c.what;
        }
        EXPECT_EQ(line.sendBox, c.sendBoxAfter) << c.what;
    }
    // 300 typed characters are cut to 255: a run of 255 is present, but no run of 256.
    const auto cut = composeRoomLine(QString(300, 'x'), plainStyle(), "#000000", "alice", false, true);
    EXPECT_TRUE(cut.html.contains(QByteArray(255, 'x')));
    EXPECT_FALSE(cut.html.contains(QByteArray(256, 'x')));
    // With the sixth argument false nothing is sent, and the typed text stays in the box.
    const auto offline = composeRoomLine("hi", plainStyle(), "#000000", "alice", false, false);
    EXPECT_FALSE(offline.sent);
    EXPECT_EQ(offline.sendBox, "hi");
    // The seventh argument picks the code page. U+041F is the single byte 0xCF in windows-1251,
    // and that raw byte must appear just before the closing font tag.
    const auto cyrillic = composeRoomLine(QString::fromUtf8("\u041F"), plainStyle(), "#000000", "alice",
                                          false, true, "windows-1251");
    EXPECT_TRUE(cyrillic.html.contains(">\xCF</font>")) << cyrillic.html.toHex().constData();
}

TEST(RoomLine, SystemLineIsRedAndBold) {
    // Exact equality pins the whole markup, font attributes included.
    EXPECT_EQ(
        rooms::roomSystemLine("bob", rooms::kEnteredText),
        "<font size=\"2\" face=\"Tahoma\" color=\"#FF0000\"><b>Korvex System: </b>bob has just entered the "
        "room</b></font>");
}

TEST(RoomColours, NameColourLegibleOnBackground) {
    // Maps a 0 to 240 lightness onto 0 to 255, rounding to nearest. For example, 220 gives
    // (220*255+120)/240 = 234.
    auto grey = [](int l240) {
        const int v = (l240 * 255 + 120) / 240;
        return QColor(v, v, v);
    };
    struct Case {
        int background, chosen;
        QColor expected;
    };
    const Case cases[] = {
        {220, 220, Qt::black}, {30, 30, Qt::white},
        {100, 100, Qt::white}, {240, 200, Qt::black}, // darker but close to white: black
        {20, 60, Qt::white},                          // lighter but close to a dark background: white
    };
    for (const Case& c : cases) {
        const QColor b = grey(c.background), ch = grey(c.chosen);
        // The round trip through luminance240 must give back the intended lightness, or the case
        // would test a different value.
        ASSERT_EQ(rooms::luminance240(b), c.background);
        ASSERT_EQ(rooms::luminance240(ch), c.chosen);
        EXPECT_EQ(rooms::legibleNameColour(ch, b), c.expected) << c.background << "/" << c.chosen;
    }
    // Far enough apart: the choice stays.
    EXPECT_EQ(rooms::legibleNameColour(QColor(0x33, 0x66, 0x99), Qt::white), QColor(0x33, 0x66, 0x99));
}

TEST(RoomColours, ContrastAt287And288) {
    // red 255, green 32, blue 0 -> 287; red 255, green 33 -> 288.
    EXPECT_EQ(rooms::contrastTextColour(0x000020FF), QColor(Qt::white));
    EXPECT_EQ(rooms::contrastTextColour(0x000021FF), QColor(Qt::black));
}
