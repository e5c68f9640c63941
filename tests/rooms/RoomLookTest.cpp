// How the room window looks: the pictures of the user list lines and the smiley panel.
#include "chat/SmilePanel.h"
#include "chat/Smileys.h"
#include "contacts/MessageWindow.h"
#include "rooms/RoomUserDelegate.h"
#include "rooms/RoomUserList.h"
#include "rooms/RoomWindow.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Icons.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace korvex;
using rooms::RoomUserList;
using shell::RoomIcon;

namespace {

// One expected picture and the top-left corner where it sits in the line.
struct Placed {
    RoomIcon icon;
    int x, y;
};

// One line drawn by the delegate on white.
QImage drawLine(const RoomUserList& users, int width = 240) {
    // The image is exactly one delegate line tall, so only row 0 fits in it.
    QImage image(width, rooms::RoomUserDelegate::kLineHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    rooms::RoomUserDelegate delegate(&users);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.font = QFont();
    QPainter p(&image);
    delegate.paint(&p, option, users.index(0));
    return image;
}

// Bottom and right are inclusive, as QRect gives them, so every pixel of the area is checked.
bool isWhite(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) return false;
    return true;
}

} // namespace

// Each case builds a single user Bob from type, flags and hand, applies its change, and draws the
// line. An image made from the expected icons at 16 by 16 must match pixel for pixel left of
// nameX, and the name area must contain some non-white pixel.
TEST(RoomUserLine, DrawsTheStatePicturesOfTheResourceWindowAndTheNameAfterThem) {
    shell::Icons res;
    // Constructing Icons sets the global shell::icons pointer to it, and the expected image draws
    // its pictures from that same object.
    ASSERT_EQ(shell::icons, &res);
    struct Case {
        const char* what;
        QByteArray type, flags, hand;
        std::function<void(RoomUserList&)> change;
        QList<Placed> pictures;
        int nameX;
    };
    // Positions in the table: the first picture is at x 0 and later ones at 9 and 25, 16 apart.
    // The name starts 17 past the last picture's x, for example 0 gives 17, 9 gives 26 and 25
    // gives 42. The raised hand sits at y 0, the other pictures at y 2.
    const Case cases[] = {
        {"no restriction, no state", "0", "0000", "0", {}, {{RoomIcon::TextON, 0, 2}}, 17},
        {"no text, publishing a cam",
         "0",
         "1000",
         "0",
         [](RoomUserList& l) { l.setCamFlag("Bob", true); },
         {{RoomIcon::TextOff, 0, 2}, {RoomIcon::VideoON, 9, 2}},
         26},
        {"no video, holding the mic and talking",
         "0",
         "0100",
         "0",
         [](RoomUserList& l) {
             l.setMicHolder("Bob");
             // Marking the speaker as talking turns the mic holder's picture from VoiceON into
             // Mic, as the next case shows.
             l.markSpeakerTalking();
         },
         {{RoomIcon::TextOff, 0, 2}, {RoomIcon::VideoOFF, 9, 2}, {RoomIcon::Mic, 25, 2}},
         42},
        {"holding the mic, silent",
         "0",
         "0000",
         "0",
         [](RoomUserList& l) { l.setMicHolder("Bob"); },
         {{RoomIcon::TextON, 0, 2}, {RoomIcon::VoiceON, 9, 2}},
         26},
        {"hand raised", "0", "0000", "1", {}, {{RoomIcon::TextON, 0, 2}, {RoomIcon::HandImg, 9, 0}}, 26},
        {"no voice", "3", "0010", "0", {}, {{RoomIcon::TextOff, 0, 2}, {RoomIcon::VoiceOFF, 9, 2}}, 26},
    };
    for (const Case& c : cases) {
        RoomUserList users;
        users.addRoomUser("Bob", "0", c.type, c.flags, c.hand, "0", "0");
        if (c.change) c.change(users);
        const QImage drawn = drawLine(users);

        QImage expected(drawn.size(), drawn.format());
        expected.fill(Qt::white);
        QPainter p(&expected);
        for (const Placed& placed : c.pictures)
            p.drawPixmap(QRect(placed.x, placed.y, 16, 16), res.picture(placed.icon));
        p.end();
        // Only the strip left of the name is compared exactly; the name itself is only checked for
        // being drawn.
        const QRect pictures(0, 0, c.nameX, drawn.height());
        EXPECT_EQ(drawn.copy(pictures), expected.copy(pictures)) << c.what;
        const QRect name(c.nameX, 0, drawn.width() - c.nameX, drawn.height());
        EXPECT_FALSE(isWhite(drawn, name)) << c.what << ": no name drawn";
    }
}

// A type "3" user's name must come out red. Pixels from x 17 on, where the name starts after the
// single text picture, are counted as strongly red when red is above 200 and green and blue are
// below 80, and more than 10 must be found.
TEST(RoomUserLine, NameTakesTheColourOfItsType) {
    RoomUserList users;
    users.addRoomUser("Admin", "0", "3", "0000", "0", "0", "0");
    const QImage drawn = drawLine(users);
    int red = 0, other = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 17; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            if (c == Qt::white) continue;
            (c.red() > 200 && c.green() < 80 && c.blue() < 80 ? red : other)++;
        }
    EXPECT_GT(red, 10);
}

// In every Latin face installed and at the sizes a skin sets, a name stays inside its own line and right of
// the pictures: the raised hand of its line, and that of the line below (drawn from the line's top edge),
// never touch it.
TEST(RoomUserLine, NamesKeepClearOfTheHandsInEveryFace) {
    RoomUserList users;
    users.addRoomUser("Wally_Quimby", "1", "0", "0000", "1", "0", "0"); // the owner, "@", hand raised
    users.addRoomUser("Gwendolyn", "0", "0", "0000", "1", "0", "0");
    users.setCamFlag("Gwendolyn", true);
    QStringList faces;
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin))
        if (!QFontDatabase::writingSystems(family).contains(QFontDatabase::Symbol)) faces << family;
    // With no Latin faces installed, the default family is still tested.
    if (faces.isEmpty()) faces << QFont().family();
    rooms::RoomUserDelegate delegate(&users);
    for (const QString& face : faces)
        for (int points : {8, 10, 14, 18}) {
            SCOPED_TRACE(QStringLiteral("%1 %2pt").arg(face).arg(points).toStdString());
            QStyleOptionViewItem option;
            option.font = QFont(face, points);
            // Row 0's height is used for both rows, so the lines stack with no gap.
            const int height = delegate.sizeHint(option, users.index(0)).height();
            const QFontMetrics fm(rooms::RoomUserDelegate::nameFont(option.font));
            QList<QRect> hands, names;
            for (int row = 0; row < users.count(); ++row) {
                // Row 1 starts at row 0's height, so a hand drawn from its top edge can be checked
                // against the name above it.
                const QRect line(0, row * height, 300, height);
                const rooms::RoomUserLook look = users.look(row);
                const rooms::RoomUserLine laid = rooms::RoomUserDelegate::layOut(look, line);
                const QRect name =
                    fm.boundingRect(laid.name, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                                    session::fromAnsi(look.caption));
                EXPECT_TRUE(line.contains(name)) << "the name leaves its line";
                names.append(name);
                for (const auto& picture : laid.pictures) {
                    EXPECT_TRUE(line.contains(picture.place));
                    // right() is the picture's last column, so it may share at most that column
                    // with the name's first.
                    EXPECT_LE(picture.place.right(), name.left()) << "a picture under the name";
                    if (picture.icon == RoomIcon::HandImg) hands.append(picture.place);
                }
            }
            // One hand per row, since both users were added with hand "1".
            ASSERT_EQ(hands.size(), 2);
            for (const QRect& name : names)
                for (const QRect& hand : hands)
                    EXPECT_FALSE(name.intersects(hand));
        }
}

// The colour button of the room window reads as the message window's does.
TEST(RoomLook, TheTextColourButtonReadsAsInTheMessageWindow) {
    QTemporaryDir home;
    session::ClientContext ctx;
    // The trailing slash is kept because the window builds its file paths from appDir.
    ctx.settings.appDir = home.path() + "/";
    rooms::RoomWindow room(ctx, "Lounge", "Lobby");
    contacts::MessageWindow message(ctx, "bob", true);
    auto* roomButton = room.findChild<QPushButton*>("colorgrid");
    ASSERT_NE(roomButton, nullptr);
    EXPECT_EQ(roomButton->text(), message.colorButton->text());
    EXPECT_EQ(roomButton->toolTip(), message.colorButton->toolTip());
}

TEST(RoomUserLine, PicturesAreSharpOnDenseScreens) {
    for (RoomIcon icon : {RoomIcon::TextON, RoomIcon::Mic, RoomIcon::HandImg}) {
        // At scale 2.0 the pixmap has 32 by 32 device pixels but still lays out as 16 by 16.
        const QPixmap pm = shell::Icons::drawRoomIcon(icon, 2.0);
        EXPECT_EQ(pm.size(), QSize(32, 32));
        EXPECT_EQ(pm.deviceIndependentSize(), QSizeF(16, 16));
    }
}

namespace {

// Installs scripted dialogs so error boxes are recorded in dialogs.shown instead of shown, and
// removes them in TearDown. Picture files go into WebPages/Images under a temporary home.
class SmilePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        session::installDialogService(&dialogs);
        ASSERT_TRUE(QDir().mkpath(folder()));
    }
    void TearDown() override { session::installDialogService(nullptr); }
    QString folder() const { return home.filePath("WebPages/Images"); }
    // copy takes a picture shipped with the sources and gives it any name, so tests can vary case
    // and number.
    void copy(const char* shipped, const QString& as) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(KORVEX_SOURCE_DATA_DIR "/WebPages/Images/") + shipped,
                                folder() + "/" + as));
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(folder() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Clicks the widget's centre with the left button and no modifiers.
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    QTemporaryDir home;
    session::ScriptedDialogs dialogs;
};

} // namespace

// Expected numbers: 1 and 12 load with tips, 7 loads under a lower-case name, 9 fails to decode
// and gives one error, and 134 is past the panel's range. That leaves 1, 7 and 12.
TEST_F(SmilePanelTest, LoadsThePicturesWithTheirTipsAndReportsThoseThatDoNotLoad) {
    copy("Smile1.gif", "Smile1.gif");
    // A tool-tip file holds the typed code on its first line and the tip on the second, with CRLF
    // endings.
    write("Smile1.dat", ":)\r\nSmile\r\n");
    copy("Smile3.gif", "smile7.GIF"); // found whatever the case of its name; no tool-tip file
    write("Smile9.gif", "not a picture");
    write("Smile9.dat", ":x\r\nBroken\r\n");
    copy("Smile3.gif", "Smile12.gif");
    write("Smile12.dat", ":(\r\nSad\r\n");
    copy("Smile3.gif", "Smile134.gif"); // beyond the panel's pictures
    const chat::SmileyTable table(folder(), "web.example");

    chat::SmilePanel panel;
    panel.fill(folder(), table);

    EXPECT_EQ(panel.numbers(), QList<int>({1, 7, 12}));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, session::DialogKind::Error);
    // Only the prefix is fixed, because the text after "Error: " comes from the image reader.
    const QString prefix = "Could load smily file " + folder() + "/Smile9.gif- Error: ";
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(prefix)) << dialogs.shown[0].text.toStdString();
    EXPECT_GT(dialogs.shown[0].text.size(), prefix.size()); // the reader's reason follows

    EXPECT_EQ(panel.picture(1)->toolTip(), "Smile");
    EXPECT_EQ(panel.picture(12)->toolTip(), "Sad");
    EXPECT_EQ(panel.picture(7)->toolTip(), "");
    EXPECT_FALSE(panel.picture(1)->pixmap().isNull());
    // Without a tool-tip file picture 7 does not advance the row, so picture 12 takes the same place.
    EXPECT_EQ(panel.picture(12)->pos(), panel.picture(7)->pos());
    EXPECT_NE(panel.picture(1)->pos(), panel.picture(7)->pos());
    EXPECT_TRUE(panel.rect().contains(panel.picture(12)->geometry()));

    // A click emits the picture's number, here 1.
    QSignalSpy clicked(&panel, &chat::SmilePanel::smileClicked);
    panel.show();
    click(panel.picture(1));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 1);
}

// Pictures 1, 3 and 4 come with tool-tip files and 40 without one. The button toggles the panel. A
// click on a picture types its code into the send box and hides the panel.
TEST_F(SmilePanelTest, TheSmileyButtonShowsThePanelAndAClickTypesTheCode) {
    for (const char* name : {"Smile1", "Smile3", "Smile4"}) {
        copy(QByteArray(name).append(".gif").constData(), QString(name) + ".gif");
        copy(QByteArray(name).append(".dat").constData(), QString(name) + ".dat");
    }
    copy("Smile3.gif", "Smile40.gif"); // no code in any table: typed as its number
    session::ClientContext ctx;
    ctx.settings.appDir = home.path() + "/";
    rooms::RoomWindow form(ctx, "Lounge", "Lobby");
    form.resize(800, 600);
    form.show();
    chat::SmilePanel* panel = form.smilePanelWidget();
    auto* button = form.findChild<QPushButton*>("SmileButton");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(panel->isVisible());

    click(button);
    ASSERT_TRUE(panel->isVisible());
    // Above the bar of the smiley button, left of the user list, inside the window.
    const QWidget* users = form.findChild<QWidget*>("VTS");
    // The panel's last row must be at or above the button's top edge, in the form's coordinates.
    EXPECT_LE(panel->geometry().bottom(), button->mapTo(&form, QPoint(0, 0)).y());
    EXPECT_LE(panel->geometry().right(), users->mapTo(&form, QPoint(0, 0)).x());
    EXPECT_TRUE(form.rect().contains(panel->geometry()));
    click(button);
    EXPECT_FALSE(panel->isVisible());

    // Text is set first so the typed codes are appended after "hi ".
    form.setSendBoxText("hi ");
    click(button);
    click(panel->picture(3));
    EXPECT_FALSE(panel->isVisible());
    click(button);
    click(panel->picture(40));
    // Picture 3 types ":-)" from its tool-tip file and picture 40 types "|40|", with nothing added
    // between them.
    EXPECT_EQ(form.sendBoxText(), "hi :-)|40|");
}
