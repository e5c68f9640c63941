// A fixed session of commands encoded with fixed keys through the real path a sender uses: command text,
// compression, envelope with Blowfish, frame header. The expected texts and frame digests were recorded from
// the program; any change to how a command is built or enveloped shows up here as a changed byte.
#include "net/Command.h"
#include "net/Compression.h"
#include "net/Envelope.h"
#include "net/Frame.h"
#include "net/Protocol.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace korvex::net;

namespace {

// The version request is the one text sent uncompressed; encodeWithKey compares against these
// exact bytes, and the batch leaves it out.
const QByteArray kVersionRequest = QByteArray("\x9AGetVersion\x9C");

// What encodeCommand sends, with the offset and key chosen instead of drawn.
QByteArray encodeWithKey(const QByteArray& commandText, int offset, const QByteArray& keyDigits) {
    // Every other text becomes compressMarker followed by zlib output.
    const QByteArray plain =
        commandText == kVersionRequest ? commandText : compressMarker + zlibCompress(commandText);
    // prefixLength adds a header of kFrameHeaderSize bytes, which the tests strip with mid before
    // decodeFrameBody.
    return prefixLength(buildEnvelope(plain, offset, keyDigits));
}

// A command text written readably: "^" stands for the command start, "|" for the field separator.
QByteArray readable(const char* text) {
    QByteArray bytes(text);
    // The recorded texts contain no '^' or '|' of their own, including the HTML, so each one maps
    // to a marker byte without ambiguity.
    bytes.replace('^', kCmdStart).replace('|', kFieldSep);
    return bytes;
}

QByteArray digest(const QByteArray& bytes) {
    // A SHA-256 digest in hex lets the table hold a short fixed string for each frame.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The session: a logon and its answer, presence lines, a room entry, private messages both ways.
struct RecordedCommand {
    const char* what;
    QByteArray text;
};

QList<RecordedCommand> session() {
    namespace in = toClient;
    namespace out = toServer;
    const QByteArray html = "<font color=\"#000000\">hello &amp; welcome</font>";
    // The entries pair by index with the expected table in the test below, so their order must
    // match it.
    return {
        {"version request", makeCommand(out::GetVersion::Command::name)},
        {"logon",
         buildCommand(out::Login::Nick("alice"), out::Login::Password("secret1"),
                      out::Login::MacAddress("00-11-22-33-44-55"), out::Login::PcId("0123456789ABCDEF"))},
        {"logon answer",
         buildCommand(in::RLogin::Result("OK"), in::RLogin::Nick("alice"), in::RLogin::Password("secret1"),
                      in::RLogin::Country("49"), in::RLogin::UserType("0"), in::RLogin::TypeExpiry({}),
                      in::RLogin::Flags("0000"), in::RLogin::Colour("255"), in::RLogin::SoundPort("7001"),
                      in::RLogin::VideoPort("7002"), in::RLogin::Email("alice@korvex.local"),
                      in::RLogin::FullName("Alice Smith"))},
        {"contact online",
         buildCommand(in::CLOnLine::User("bob"), in::CLOnLine::Country("1"), in::CLOnLine::Sex("M"),
                      in::CLOnLine::Age("30"), in::CLOnLine::Colour("16711680"), in::CLOnLine::Alert("1"))},
        {"user online", buildCommand(in::OnLine::User("carol"), in::OnLine::Country("44"),
                                     in::OnLine::Sex("F"), in::OnLine::Age("25"), in::OnLine::Colour("0"))},
        {"contact offline", buildCommand(in::CLOffLine::User("carol"))},
        {"room line",
         buildCommand(in::ChatOnLine::User("bob"), in::ChatOnLine::Room("Lobby"), in::ChatOnLine::Owner("0"),
                      in::ChatOnLine::UserType("0"), in::ChatOnLine::Flags("0000"), in::ChatOnLine::Hand("0"),
                      in::ChatOnLine::Mic("1"), in::ChatOnLine::Colour("255"), in::ChatOnLine::Invisible("0"),
                      in::ChatOnLine::Quiet("0"))},
        {"room message",
         buildCommand(out::ChatMsg::Room("Lobby"), out::ChatMsg::OwnNick("alice"), out::ChatMsg::Html(html))},
        {"private message out", buildCommand(out::PrivMsg::Peer("bob"), out::PrivMsg::Sender("alice"),
                                             out::PrivMsg::Html(html), out::PrivMsg::Window("msg42"))},
        {"private message in",
         buildCommand(in::PrivMsg::Sender("bob"), in::PrivMsg::Html(html), in::PrivMsg::Window("msg7"))},
        {"delivery receipt", buildCommand(out::RRPrivMsg::Sender("bob"), out::RRPrivMsg::Window("msg7"))},
        {"keep-alive", buildCommand(out::p::OwnNick("alice"))},
    };
}

} // namespace

TEST(RecordedSession, FramesAreByteForByteAsRecorded) {
    struct Expected {
        const char* text;
        const char* frameSha256;
    };
    const Expected expected[] = {
        {"^GetVersion|", "06e8fc18f5e9115e4ec1eeec73cc58d9a3c6c4e13129697c6ab9a399c87da87c"},
        {"^Login|alice|secret1|00-11-22-33-44-55|0123456789ABCDEF|",
         "6430994620d400205a0f845ce5c27470f1251ca4749ab9846e6239f356e0622f"},
        {"^RLogin|OK|alice|secret1|49|0||0000|255|7001|7002|alice@korvex.local|Alice Smith|",
         "fe9f50099f98977636f5731a0c1c29de4bcd655cdaeb7f220563f637b6317c45"},
        {"^CLOnLine|bob|1|M|30|||||16711680|1|",
         "d6d681237ea3ca9ec24daa7a41e8d50e1eb3b6bfd6a2a7d6ddeb4e459f3bb846"},
        {"^OnLine|carol|44|F|25|||||0|", "278be0072dbd7b7135f45e803493233d819310695f26b6fa12a3b120c8285da6"},
        {"^CLOffLine|carol|", "e674241dec8bd25aea5fe56cb6c1485e6a427baba104850a726db6ad75b38dd0"},
        {"^ChatOnLine|bob|Lobby|0|0|0000|0|1|255|0|0|",
         "edc8008df514266e1ad82760ffb647f7a93049d3525c0988853d29bb62a284e1"},
        {"^ChatMsg|Lobby|alice|<font color=\"#000000\">hello &amp; welcome</font>|",
         "61dd9751eb615a6b47370e61814ed6f86f4a14bc3856a1f8c690b9ee36df538d"},
        {"^PrivMsg|bob|alice|<font color=\"#000000\">hello &amp; welcome</font>|msg42|",
         "1e885f522e4d736e38e6865e356d2f2f1a3812401a16fa4a3e5dcef1f2f507fb"},
        {"^PrivMsg|bob|<font color=\"#000000\">hello &amp; welcome</font>|msg7|",
         "a09c1801ebb7d0453ccf63005f0ad9f7f647a39eae2b9e4e323359b1182cdf1b"},
        {"^RRPrivMsg|bob|msg7|", "65e704c5aca432dc551626da9a2c8449595c4bd2ecb34c16dccecdea92ef2905"},
        {"^p|alice|", "3b2aab58107c47d621dbfbe50eb050131e58bd8eca8cdea943483ac5a152e706"},
    };
    const auto commands = session();
    // Equal sizes keep expected[i] in range for every command.
    ASSERT_EQ(std::size(expected), std::size_t(commands.size()));
    // Offset and key change by fixed rules, so each frame uses a different but repeatable setting.
    int offset = 4;
    qulonglong key = 1234567890123456ULL;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i].what);
        // The command text is compared first, so a changed builder shows up apart from a changed
        // envelope.
        EXPECT_EQ(commands[i].text, readable(expected[i].text));
        const QByteArray frame = encodeWithKey(commands[i].text, offset, QByteArray::number(key));
        EXPECT_EQ(digest(frame), QByteArray(expected[i].frameSha256));
        // Each frame opens back into the command it carries.
        EXPECT_EQ(decodeFrameBody(frame.mid(kFrameHeaderSize)), commands[i].text);
        // This keeps the offset within 4..75. For example 4 becomes 4 + 28 % 72 = 32, then 4 + 224
        // % 72 = 12, then 16, then 44.
        offset = 4 + (offset * 7) % 72;
        // The key stays 16 decimal digits: after 11 steps it is 1234567890123456 + 11 ×
        // 1111111111111 = 1246790112345677.
        key += 1111111111111ULL;
    }
}

// Several commands batched into one compressed envelope, as the server sends a list.
TEST(RecordedSession, BatchedFrameIsAsRecorded) {
    QByteArray batch;
    for (const auto& c : session())
        if (c.text != kVersionRequest) batch += c.text;
    // Offset 75 is the top of the range the per-command loop produces.
    const QByteArray frame = encodeWithKey(batch, 75, "9876543210987654");
    EXPECT_EQ(digest(frame), QByteArray("c16560a70dc17fd3d83033c33d6347daad4f6b0b270422016dac2d796b331f5f"));
    // Decoding gives back the whole concatenation, not only its first command.
    EXPECT_EQ(decodeFrameBody(frame.mid(kFrameHeaderSize)), batch);
}
