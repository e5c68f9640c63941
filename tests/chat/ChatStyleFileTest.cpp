/*
 * Checks that ChatStyleFile encodes a fixed 47-byte record and survives a trip through a file. It
 * also checks that decode() repairs bad or short input field by field instead of rejecting it, and
 * that the one-number charset file reads and writes. The layout test pins every field's offset, so
 * any change to field order or width in encode() shows up here first.
 */
#include "chat/ChatStyleFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvex::chat;

TEST(ChatStyleFile, LayoutOfTheDocumentedExample) {
    ChatStyleFile s;
    s.bold = true;
    s.sizeIndex = 2; // size "3"
    s.nameColor = "#336699";
    s.colour = 0x0000FF; // pure red
    s.face = "Arial";
    const QByteArray bytes = s.encode();
    // Byte 2 holds bold and byte 3 italic, as the partial case below shows. The size index sits at
    // 4, the seven colour characters at 5, the four colour bytes at 12 and the thirty face bytes
    // at 16.
    ASSERT_EQ(bytes.size(), 47);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes.mid(5, 7), "#336699");
    // The colour is written low byte first, so 0x0000FF comes out as FF 00 00 00.
    EXPECT_EQ(bytes.mid(12, 4), QByteArray("\xFF\0\0\0", 4));
    // The face is padded to its 30-byte field with blanks, not zero bytes.
    EXPECT_EQ(bytes.mid(16, 30), "Arial" + QByteArray(25, ' '));

    QTemporaryDir dir;
    ASSERT_TRUE(s.save(dir.filePath("chatcolor.dat")));
    const ChatStyleFile back = ChatStyleFile::load(dir.filePath("chatcolor.dat"));
    // Re-encoding what was loaded must give the very same bytes, so save and load lose nothing.
    EXPECT_EQ(back.encode(), bytes);
}

TEST(ChatStyleFile, DamagedFilesFallBackToDefaults) {
    const ChatStyleFile defaults;
    const ChatStyleFile empty = ChatStyleFile::decode({});
    EXPECT_EQ(empty.encode(), defaults.encode());

    QByteArray badSize = defaults.encode();
    // Index 9 is outside the accepted range, so decode falls back to 1 while the fields around it
    // are still read.
    badSize[4] = 9;
    badSize.replace(16, 30, QByteArray(30, ' ')); // blank face
    const ChatStyleFile decoded = ChatStyleFile::decode(badSize);
    EXPECT_EQ(decoded.sizeIndex, 1);
    EXPECT_EQ(decoded.face, "Tahoma");

    // Only four bytes: the two flags present are read, and every field past the end keeps its
    // default.
    ChatStyleFile partial = ChatStyleFile::decode(QByteArray("\0\0\1\1", 4));
    EXPECT_TRUE(partial.bold);
    EXPECT_TRUE(partial.italic);
    EXPECT_EQ(partial.face, "Tahoma");
}

TEST(CharsetFile, ReadWrite) {
    QTemporaryDir dir;
    // A missing file reads as 1.
    EXPECT_EQ(readCharsetFile(dir.filePath("missing.dat")), 1);
    ASSERT_TRUE(writeCharsetFile(dir.filePath("c.dat"), 204));
    EXPECT_EQ(readCharsetFile(dir.filePath("c.dat")), 204);
    // 0 round-trips as a real value and is not treated as a failure mark.
    ASSERT_TRUE(writeCharsetFile(dir.filePath("c.dat"), 0));
    EXPECT_EQ(readCharsetFile(dir.filePath("c.dat")), 0);
}
