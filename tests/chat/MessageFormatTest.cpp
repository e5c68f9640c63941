/*
 * Checks the text helpers that turn a typed line into the HTML fragment sent to chat. Each case
 * table fixes one step: trimming, turning addresses into links, wrapping in style tags, encoding
 * into a code page, and cutting to the length limit. composeMessage runs these steps in order. It
 * cuts the typed characters to 255 first, then escapes, links and wraps, so the bytes sent may be
 * longer than 255. An empty result means nothing is to be sent.
 */
#include "chat/MessageFormat.h"

#include <gtest/gtest.h>

using namespace korvex::chat;

// "a<b>c" loses its brackets. One trailing CRLF and any blank after it go, but a second CRLF
// stays. A run of 150 '<' is left with 50.
TEST(MessageFormat, TrimMessage) {
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", ""},         {"a<b>c", "abc"},         {"hi\r\n ", "hi"},
        {"hi\r\n", "hi"}, {"hi\r\n\r\n", "hi\r\n"}, {QByteArray(150, '<') + "x", QByteArray(50, '<') + "x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(trimMessage(in), out) << in.constData();
}

// The prefix is matched without regard to case, but the href keeps the case as typed. The link
// runs until a blank, so a CRLF inside it is taken into the address.
TEST(MessageFormat, MakeLinks) {
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"no links here", "no links here"},
        {"see http://a.com and http://b.org/x now", "see <a href=\"http://a.com\">http://a.com</a> and <a "
                                                    "href=\"http://b.org/x\">http://b.org/x</a> now"},
        {"HTTP://CAPS.COM", "<a href=\"HTTP://CAPS.COM\">HTTP://CAPS.COM</a>"},
        {"x http://a.com\r\nnext",
         "x <a href=\"http://a.com\r\nnext\">http://a.com\r\nnext</a>"}, // only a blank ends it
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(makeLinks(in, "http://"), out) << in.constData();
    // The prefix is a parameter, so the same scan makes mailto links.
    EXPECT_EQ(makeLinks("mail MAILTO:x@y.z", "mailto:"), "mail <a href=\"MAILTO:x@y.z\">MAILTO:x@y.z</a>");
}

TEST(MessageFormat, FormatMessageHtml) {
    TextStyle style;
    style.bold = true;
    style.size = "3";
    style.face = "Tahoma";
    style.colour = 0x800000;
    // 0x800000 becomes #000080: the low byte is written first, so the colour's byte order is
    // reversed in the hex. A CRLF becomes <br>.
    EXPECT_EQ(formatMessageHtml("a\r\nb", style),
              "<b><font size=\"3\" face=\"Tahoma\" color=\"#000080\">a<br>b</font></b>");
    style.italic = style.underline = true;
    // The style tags nest in the order b, i, u, with the font tag innermost.
    EXPECT_EQ(formatMessageHtml("x", style),
              "<b><i><u><font size=\"3\" face=\"Tahoma\" color=\"#000080\">x</font></u></i></b>");
    // Empty text gets no tags at all.
    EXPECT_TRUE(formatMessageHtml("", style).isEmpty());
}

TEST(MessageFormat, ComposeMessage) {
    TextStyle plain;
    const QByteArray open = "<font size=\"2\" face=\"Tahoma\" color=\"#000000\">";
    // Text made only of line breaks counts as nothing to send.
    for (const char* nothing : {"", "\n", "\n\n", "\n\n\n"})
        EXPECT_TRUE(composeMessage(nothing, plain, true).isEmpty());
    EXPECT_TRUE(composeMessage("hello", plain, false).isEmpty()) << "nothing goes out while disconnected";

    // Markup typed by the user is escaped, never passed on as tags.
    EXPECT_EQ(composeMessage("<b>hi</b>", plain, true), open + "&lt;b&gt;hi&lt;/b&gt;</font>");
    // A trailing newline is dropped, and an inner one becomes <br>.
    EXPECT_EQ(composeMessage("a\nb\n", plain, true), open + "a<br>b</font>");

    // The cut to 255 happens before links and tags, which may make the fragment longer.
    const QString longText = "http://x.com " + QString(300, 'y');
    const QByteArray html = composeMessage(longText, plain, true);
    const QByteArray cut = longText.left(255).toLatin1();
    // The address is 12 characters, so cut.mid(12) starts at the blank after it and holds the 242
    // 'y' that fit within 255.
    EXPECT_EQ(html, open + "<a href=\"http://x.com\">http://x.com</a>" + cut.mid(12) + "</font>");
    // An escape never loses its end to the cut: the typed characters are counted, not the bytes sent.
    EXPECT_EQ(composeMessage(QString(254, 'y') + "&&", plain, true),
              open + QByteArray(254, 'y') + "&amp;</font>");
}

// typedTextToHtml encodes into the given code page. Characters the page lacks become decimal
// references with one reference for a whole surrogate pair (128512). &, < and > are escaped.
// Characters whose bytes the command syntax reserves, and © and ®, are also sent as references. A
// newline becomes CRLF and SUB becomes a blank.
TEST(MessageFormat, TypedTextArrivesAsTyped) {
    struct Case {
        const char* what;
        const char* codePage;
        const char* typedUtf8;
        QByteArray html;
    };
    const Case cases[] = {
        {"markup and references typed as text", "windows-1252", "&lt; &amp; <b>",
         "&amp;lt; &amp;amp; &lt;b&gt;"},
        {"characters the page lacks", "windows-1252", "\u65E5\u672C\u8A9E \U0001F600",
         "&#26085;&#26412;&#35486; &#128512;"},
        {"characters the page holds", "windows-1252", "caf\u00E9 \u20AC", "caf\xE9 \x80"},
        {"bytes the command syntax reserves", "windows-1252", "\u0161\u0153", "&#353;&#339;"},
        {"field marks", "windows-1252", "\u00A9 \u00AE", "&#169; &#174;"},
        {"Cyrillic in its own page", "windows-1251", "\u041F\u0440\u0438", "\xCF\xF0\xE8"},
        {"Cyrillic in the Western page", "windows-1252", "\u041F\u0440\u0438", "&#1055;&#1088;&#1080;"},
        {"a multi-byte page", "Big5", "\u65E5", "\xA4\xE9"},
        {"line breaks and SUB", "windows-1252", "a\nb\x1A", "a\r\nb "},
    };
    // Compared as hex, so a failure shows which byte differs.
    for (const Case& c : cases)
        EXPECT_EQ(typedTextToHtml(QString::fromUtf8(c.typedUtf8), c.codePage).toHex(' '), c.html.toHex(' '))
            << c.what;
}

// The 255 limit counts UTF-16 units. 254 'a' plus a two-unit face makes 256, so the face is
// dropped whole. With 253 'a' the face ends exactly at 255 and only the 'b' is cut.
TEST(MessageFormat, CutTypedTextKeepsSurrogatePairsWhole) {
    const QString face = QString::fromUtf8("\U0001F600");
    EXPECT_EQ(cutTypedText(QString(254, 'a') + face), QString(254, 'a'));
    EXPECT_EQ(cutTypedText(QString(253, 'a') + face + "b"), QString(253, 'a') + face);
    EXPECT_EQ(cutTypedText("short"), "short");
}
