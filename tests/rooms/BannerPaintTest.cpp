// Banners and paint of the room window: the banner cycle against a recording peer and a real HTTP server on
// loopback (scripts/services/web.sh), drawings encoded to GIF and back, and pictures received into the chat.
#include "rooms/RoomWindow.h"

#include "../shell/ShellFixture.h"
#include "chat/ChatView.h"
#include "net/Command.h"
#include "platform/AppPaths.h"
#include "rooms/BannerStrip.h"
#include "rooms/GifPicture.h"
#include "rooms/PaintSurface.h"
#include "rooms/RoomBannerEditor.h"
#include "rooms/Rooms.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace korvex;
using rooms::RoomWindow;

namespace {

// A drawing as the surface makes one: white, with strokes of a few flat colours.
QImage drawing(int w = 400, int h = 120) {
    // RGB32 has no alpha, and the white fill is the background that must come back transparent.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Two flat colours with widths 3 and 1 give thick and one-pixel strokes.
    p.setPen(QPen(Qt::red, 3));
    p.drawLine(10, 10, 390, 100);
    p.setPen(QPen(QColor("#0000FF"), 1));
    p.drawLine(5, 110, 200, 20);
    p.end();
    return image;
}

// Every pixel that is not the white background has the same colour after the trip; the background is the
// transparent colour.
void expectSameDrawing(const QImage& sent, const QImage& received) {
    ASSERT_EQ(received.size(), sent.size());
    // Converted to ARGB32 so the alpha of each decoded pixel can be read.
    const QImage got = received.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int y = 0; y < sent.height(); ++y)
        for (int x = 0; x < sent.width(); ++x) {
            const QRgb s = sent.pixel(x, y), r = got.pixel(x, y);
            // White must come back fully transparent; every other pixel must be opaque with the
            // same RGB. Both kinds of mismatch are counted, so one check reports them all.
            if (QColor(s) == Qt::white)
                differing += qAlpha(r) == 0 ? 0 : 1;
            else
                differing += (qAlpha(r) == 255 && (r & 0xFFFFFF) == (s & 0xFFFFFF)) ? 0 : 1;
        }
    EXPECT_EQ(differing, 0);
}

TEST(PaintPicture, DrawingTravelsAsGifAndComesBackPixelForPixel) {
    const QImage image = drawing();
    // The wire form must hold no raw 0x9A or 0x9C, because those bytes delimit commands and
    // fields.
    const QByteArray wire = rooms::encodePaintPicture(image);
    ASSERT_FALSE(wire.isEmpty());
    EXPECT_FALSE(wire.contains('\x9A'));
    EXPECT_FALSE(wire.contains('\x9C'));
    // Unescaping gives back GIF bytes with the GIF89a header.
    const QByteArray gif = net::unescapeField(wire);
    EXPECT_TRUE(gif.startsWith("GIF89a"));
    expectSameDrawing(image, rooms::decodePicture(gif));
}

TEST(PaintPicture, EscapeSequencesInTheGifAreAvoidedByAnotherPaletteOrder) {
    // Two colours whose table entries, side by side, spell A9 AE B1 B5: the colour table is written raw.
    QImage image(64, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(8, 0, 24, 16, QColor(0xA9, 0xAE, 0xB1));
    p.fillRect(32, 0, 24, 16, QColor(0xB5, 0x10, 0x20));
    p.end();
    bool someOrderCollides = false;
    // Palette shifts 0..2 are tried, and at least one must collide, proving the case can occur.
    for (int shift = 0; shift < 3; ++shift)
        someOrderCollides = someOrderCollides || rooms::hasEscapeCollision(rooms::encodeGif(image, shift));
    ASSERT_TRUE(someOrderCollides); // the case is real: a plain escape would corrupt this picture
    // encodePaintPicture has to pick an order without a collision; escaping its unescaped GIF must
    // give the wire bytes again.
    const QByteArray wire = rooms::encodePaintPicture(image);
    ASSERT_FALSE(wire.isEmpty());
    const QByteArray gif = net::unescapeField(wire);
    EXPECT_FALSE(rooms::hasEscapeCollision(gif));
    EXPECT_EQ(net::escapeField(gif), wire); // the receiver's unescape gives back exactly what was encoded
    expectSameDrawing(image, rooms::decodePicture(gif));
}

TEST(PaintPicture, HostileBytesDecodeToNothing) {
    const QByteArray gif = rooms::encodeGif(drawing(40, 20));
    // Empty input, a bare header, half a real GIF, a header claiming a 65535 × 65535 canvas, and
    // 300 bytes of one value.
    const QByteArray cases[] = {
        {},
        "GIF89a",
        gif.left(gif.size() / 2),
        QByteArray("GIF89a\xff\xff\xff\xff\xf7\x00\x00", 13) + QByteArray(64, '\0'), // 65535 x 65535 canvas
        QByteArray(300, '\xA9'),
    };
    for (const QByteArray& c : cases) {
        const QImage image = rooms::decodePicture(c);
        // Half a GIF may still decode partly at its width of 40, so a non-null image is allowed as
        // long as it is no wider.
        EXPECT_TRUE(image.isNull() || image.width() <= 40) << c.size();
    }
}

// Builds on the shell fixture. in() delivers a command to the client, server.received holds what
// the client sent, and waitFor and advance drive events and time.
class BannerPaintTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        rooms::ui().showWindows = false;
        startContextForServer();
        // Room handlers are registered before the connection starts, so room commands reach them.
        rooms::registerRoomHandlers(*ctx);
        ctx->state.ownNick = "alice";
        ctx->state.accountType = session::AccountType::Paid;
        ctx->startConnection();
        // received is cleared once the version request has arrived, so later counts see only
        // commands the tests cause.
        ASSERT_TRUE(waitFor([this] { return ctx->connection.active() && server.count("GetVersion") > 0; }));
        server.received.clear();
        const auto env = QProcessEnvironment::systemEnvironment();
        webRoot = env.value("KORVEX_WEB_ROOT");
        // web stays empty without KORVEX_WEB_ROOT, and tests that need the server skip on that.
        if (!webRoot.isEmpty()) web = "http://127.0.0.1:" + env.value("KORVEX_WEB_PORT").toLatin1() + "/";
    }
    void TearDown() override {
        // The editor singleton and every room window are deleted, and deferred deletes are flushed
        // before the shell context is torn down.
        delete rooms::RoomBannerEditor::instance();
        for (RoomWindow* f : RoomWindow::all(*ctx))
            delete f;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellTest::TearDown();
    }
    QList<net::ParsedCommand> sentAll(const QByteArray& name) {
        QList<net::ParsedCommand> out;
        for (const auto& c : server.received)
            if (c.name == name) out << c;
        return out;
    }
    // Waits up to 3000 ms for the nth command of that name and returns the last one, or an empty
    // ParsedCommand so field reads still work.
    net::ParsedCommand sent(const QByteArray& name, int n = 1) {
        EXPECT_TRUE(waitFor([&] { return server.count(name) >= n; }, 3000)) << name.constData();
        const auto all = sentAll(name);
        return all.isEmpty() ? net::ParsedCommand{} : all.last();
    }
    void settle() {
        QCoreApplication::processEvents();
        // The predicate never holds, so this just processes events for 150 ms, giving a command
        // that must not be sent time to appear.
        waitFor([] { return false; }, 150);
    }
    RoomWindow* join(const QByteArray& room) {
        in("RJoinRoom", {room, "1", "Lobby", "", "", "", "GSM2"});
        // nullptr when no window was made for the room; the tests assert on that.
        RoomWindow* f = RoomWindow::findByRoom(*ctx, room);
        if (f) f->show(); // the set-up runs on the first show
        return f;
    }
    // A file of the web server's folder; returns its address.
    QByteArray serve(const QString& name, const QByteArray& bytes) {
        // Written into webRoot; the address returned is web plus the file name.
        QFile f(webRoot + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return web + name.toLatin1();
    }
    static QByteArray png(const QColor& colour) {
        // A solid 468 × 60 picture, so pixel (5, 5) reads its colour back.
        QImage image(468, 60, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    QString webRoot;
    QByteArray web;
};

TEST_F(BannerPaintTest, BannerCycleShowsRotatesAndReportsOnce) {
    if (web.isEmpty()) GTEST_SKIP() << "no web server (run under scripts/with-test-services)";
    RoomWindow* f = join("Lounge");
    ASSERT_NE(f, nullptr);
    const auto first = sent("GetBanner");
    // Before any banner, field 1 is "0"; fields 2 and 3 are the window's name and the room.
    EXPECT_EQ(first.field(1), "0");
    EXPECT_EQ(first.field(2), f->windowName());
    EXPECT_EQ(first.field(3), "Lounge");
    rooms::BannerStrip* strip = f->banner();
    EXPECT_TRUE(strip->isHidden()); // until the first picture
    QStringList opened;
    strip->openAddress = [&opened](const QString& a) { opened << a; };

    const QByteArray red = serve("red.png", png(Qt::red));
    QSignalSpy shown(strip, &rooms::BannerStrip::pictureShown);
    // As used here: field 1 is echoed by the next GetBanner, 2 is the picture address, 3 the click
    // address, 4 the seconds, 5 the window name, 6 the value reported by ShowBanner and
    // ClickBanner, 7 the room.
    in("Banner", {"4", red, "https://shop.example/", "7", f->windowName(), "11", "Lounge"});
    ASSERT_TRUE(waitFor([&] { return shown.count() == 1; }));
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(strip->picture().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(sent("ShowBanner").field(1), "11");
    // What the window draws: the strip's middle shows the served picture.
    f->resize(800, 560);
    QCoreApplication::processEvents();
    const QImage shot = f->grab().toImage();
    // mapTo turns the strip's centre into window coordinates for the grabbed image.
    const QPoint middle = strip->mapTo(f, QPoint(strip->width() / 2, strip->height() / 2));
    EXPECT_EQ(QColor(shot.pixel(middle)), QColor(Qt::red));
    EXPECT_TRUE(strip->rotating());

    // Three clicks open the address three times and are reported once.
    for (int i = 0; i < 3; ++i)
        strip->click();
    EXPECT_EQ(opened.size(), 3);
    settle();
    // Each click opens the address, but only one ClickBanner is sent.
    EXPECT_EQ(sentAll("ClickBanner").size(), 1);

    // The period ends: the next request carries field 1 of the last "Banner".
    advance(7000);
    // The 7000 ms match field 4's 7 seconds; the second request echoes "4".
    EXPECT_EQ(sent("GetBanner", 2).field(1), "4");

    // Field 4 "0" or not a number: shown, no rotation. Found by the window's name when the room does not match.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // The blue picture is saved as JPEG and served as blue.jpg, and its address is held in
        // gif.
        QImage::fromData(png(Qt::blue)).save(&buffer, "JPEG");
    }
    const QByteArray gif = serve("blue.jpg", jpeg);
    int expectedShows = 1;
    for (const QByteArray& seconds : {QByteArray("0"), QByteArray("x5")}) {
        in("Banner", {"5", gif, "", seconds, f->windowName(), "12", "Other Room"});
        ++expectedShows;
        ASSERT_TRUE(waitFor([&] { return shown.count() == expectedShows; }));
        EXPECT_FALSE(strip->rotating()) << seconds.constData();
    }
    // Without rotation, 60 s bring no further request, so the count stays at 2.
    advance(60000);
    EXPECT_EQ(sentAll("GetBanner").size(), 2);
    auto isBlue = [&] {
        const QColor c = strip->picture().pixelColor(5, 5);
        return c.blue() > 200 && c.red() < 50;
    };
    EXPECT_TRUE(isBlue());
    strip->click(); // a new banner is reported again
    settle();
    EXPECT_EQ(sentAll("ClickBanner").size(), 2);
    // The new banner's field 6, "12", is reported.
    EXPECT_EQ(sentAll("ClickBanner").last().field(1), "12");

    // A missing picture and a page that is no picture leave the strip as it was, and report nothing.
    QSignalSpy failed(strip, &rooms::BannerStrip::downloadFailed);
    // The ShowBanner count is taken before the failing banners so it can be compared after them.
    const int shows = int(sentAll("ShowBanner").size());
    in("Banner", {"6", web + "missing.gif", "", "0", f->windowName(), "13", "Lounge"});
    ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }));
    in("Banner", {"7", serve("page.gif", "<html>not a picture</html>"), "", "0", f->windowName(), "14", "Lounge"});
    ASSERT_TRUE(waitFor([&] { return failed.count() == 2; }));
    settle();
    EXPECT_TRUE(isBlue());
    EXPECT_EQ(sentAll("ShowBanner").size(), shows);
}

TEST_F(BannerPaintTest, EditorSendsEscapedAddressesAfterConfirmation) {
    RoomWindow* f = join("Lounge");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(rooms::ui().editRoomBanner);
    rooms::ui().editRoomBanner("Lobby", "Lounge");
    rooms::RoomBannerEditor* e = rooms::RoomBannerEditor::instance();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->windowTitle(), "Room Banner");
    EXPECT_TRUE(e->imageEdit()->text().isEmpty()); // no banner shown yet
    // Field 2 is escaped on sending, so it is compared after unescapeField, while field 3 is
    // compared as sent.
    e->imageEdit()->setText(QString::fromLatin1("http://b.example/\xA9.gif"));
    e->clickEdit()->setText("http://b.example/");
    // The confirmation is declined, so nothing is sent.
    dialogs.answers = {false};
    e->updateBanner();
    settle();
    EXPECT_TRUE(sentAll("SetRoomBanner").isEmpty());
    dialogs.answers = {true};
    e->updateBanner();
    const auto set = sent("SetRoomBanner");
    // The confirmation text separates its lines with "\r\r".
    EXPECT_EQ(dialogs.texts().last(), "The room banner will be updated.\r\rContinue?");
    EXPECT_EQ(set.field(1), "Lounge");
    EXPECT_EQ(net::unescapeField(set.field(2)), "http://b.example/\xA9.gif");
    EXPECT_EQ(set.field(3), "http://b.example/");
    EXPECT_EQ(set.field(4), f->windowName());
    // After sending, the editor is hidden.
    EXPECT_TRUE(e->isHidden());
}

TEST_F(BannerPaintTest, PaintModeSendsTheDrawingOnlyAfterSomethingWasDrawn) {
    RoomWindow* f = join("Lounge");
    ASSERT_NE(f, nullptr);
    f->textStyle().colour = 0x000000FF; // red, as COLORREF
    f->togglePaint();
    ASSERT_TRUE(f->paintMode());
    rooms::PaintSurface* surface = f->paintSurface();
    surface->resize(200, 50);
    // An untouched surface sends nothing.
    f->sendText();
    settle();
    EXPECT_TRUE(sentAll("ChatMsg").isEmpty()); // nothing drawn

    surface->setPen(Qt::red, 2);
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(surface, QPoint(150, 40));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(150, 40));
    // The picture is taken before Return, because sending fills the surface white again.
    const QImage drawn = surface->picture();
    QTest::keyClick(surface, Qt::Key_Return);
    const auto msg = sent("ChatMsg");
    EXPECT_EQ(msg.field(1), "Lounge");
    EXPECT_EQ(msg.field(2), "alice");
    // Field 3 carries the sender prefix, and field 4 the escaped GIF.
    EXPECT_TRUE(msg.field(3).contains("alice: "));
    expectSameDrawing(drawn, rooms::decodePicture(net::unescapeField(msg.field(4))));
    EXPECT_FALSE(surface->drawn()); // filled white again
    f->togglePaint();
    EXPECT_FALSE(f->paintMode());
}

TEST_F(BannerPaintTest, ReceivedPicturesShowInlineAndBadOnesDoNot) {
    RoomWindow* f = join("Lounge");
    ASSERT_NE(f, nullptr);
    // History length before the pictures, so only the new lines are checked.
    const int before = int(f->history().size());
    const QByteArray wire = rooms::encodePaintPicture(drawing(60, 20));
    in("ChatMsg", {"Lounge", "bob", "<b>bob: </b>", wire});
    in("ChatMsg", {"Lounge", "bob", "<b>bob: </b>", wire}); // the same second: a file of its own
    ASSERT_EQ(f->history().size(), before + 2);
    QStringList files;
    for (const QByteArray& line : f->history().mid(before)) {
        EXPECT_TRUE(line.startsWith("<b>bob: </b><img src=\"")) << line.constData();
        const int at = line.indexOf("src=\"") + 5;
        const QUrl url = QUrl::fromEncoded(line.mid(at, line.indexOf('"', at) - at));
        files << url.fileName();
        // The view must load the image behind each src address.
        const QVariant loaded = f->view()->imageRequest(url);
        EXPECT_FALSE(loaded.value<QImage>().isNull());
    }
    // The two pictures got different files.
    EXPECT_NE(files[0], files[1]);

    in("ChatMsg", {"Lounge", "bob", "<b>bob: </b>", "GIF89a but not really"});
    // Bytes that are not a picture add no line.
    EXPECT_EQ(f->history().size(), before + 2);
    // More than kMaxPictureBytes still adds a line, which says the picture is not shown.
    in("ChatMsg", {"Lounge", "bob", "<b>bob: </b>", QByteArray(rooms::kMaxPictureBytes + 1, 'x')});
    ASSERT_EQ(f->history().size(), before + 3);
    EXPECT_TRUE(f->history().last().contains("not shown"));
}

} // namespace
