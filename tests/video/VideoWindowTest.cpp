// The media room window's video side against the real reference server: alice is the client under test, the
// other users are protocol peers with their own video connections.
#include "../shell/ShellFixture.h"
#include "rooms/RoomUserList.h"
#include "rooms/RoomWindow.h"
#include "rooms/Rooms.h"
#include "session/MediaConnection.h"
#include "support/ServerFixture.h"
#include "support/VideoClient.h"
#include "video/CamWindow.h"
#include "video/Camera.h"
#include "video/CameraSettingsWindow.h"
#include "video/JpegCodec.h"
#include "video/VideoController.h"
#include "video/VideoSettings.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

using namespace korvex;
using korvex::testing::Field;
using korvex::testing::TestClient;
using korvex::testing::VideoClient;
using rooms::RoomWindow;
using video::CamWindow;
using video::VideoController;

namespace {

QImage testPicture(QSize size, QColor colour) {
    QImage p(size, QImage::Format_RGB32);
    p.fill(colour);
    return p;
}

class VideoWindowTest : public ShellTest {
protected:
    void SetUp() override {
        qputenv("KORVEX_CAMERA", "test");
        ShellTest::SetUp();
        for (const char* n : {"alice", "bob", "carol"})
            service.addUser(n);
        service.addUser("mod", 2);
        service.server().rooms().seedDemo();
        rooms::ui().showWindows = false;
    }
    // Settings files are written before this: the window reads them at its set-up.
    void logOnAndEnter() {
        startContext("localhost\r\n127.0.0.1\r\n" + QByteArray::number(service.port()) + "\r\n");
        rooms::registerRoomHandlers(*ctx);
        video::registerVideoHandlers(*ctx);
        ctx->startConnection();
        ASSERT_TRUE(waitFor([this] { return ctx->connection.active(); }));
        ctx->connection.send("Login", {"alice", "secret1", ctx->settings.macAddress, ctx->settings.pcId()});
        ASSERT_TRUE(waitFor([this] { return ctx->state.sessionOnline(); }));
        ctx->connection.send("JoinRoom", {"alice", "Lobby", "Welcome", ""});
        ASSERT_TRUE(waitFor([&] {
            return (window = RoomWindow::findByRoom(*ctx, "Welcome")) && window->users().count() > 0;
        }));
        // Hidden windows run their set-up when shown; the test shows nothing, so it runs it as a show would.
        window->show();
        window->hide();
        controller = VideoController::of(*window);
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(waitFor([&] { return controller->connection().isConnected(); }));
    }
    void TearDown() override {
        for (RoomWindow* f : RoomWindow::all(*ctx))
            delete f;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellTest::TearDown();
        qunsetenv("KORVEX_CAMERA");
    }
    // A protocol peer in the room with a bound video connection.
    struct Peer {
        std::unique_ptr<TestClient> command;
        std::unique_ptr<VideoClient> video;
    };
    Peer peer(const QByteArray& nick) {
        Peer p;
        p.command = service.loggedOn(nick);
        p.command->send("JoinRoom", {nick, "Lobby", "Welcome", "", "0"});
        EXPECT_TRUE(p.command->waitFor("RJoinRoom"));
        p.video = std::make_unique<VideoClient>(service.server().videoPort());
        EXPECT_TRUE(p.video->connect());
        p.video->handshake("Welcome", nick);
        EXPECT_TRUE(waitFor([&] { return window->hasUserRow(nick); }));
        return p;
    }
    void camOn(Peer& p, const QByteArray& nick) {
        p.command->send("VCapON", {nick, "Welcome"});
        ASSERT_TRUE(waitFor([&] { return controller->videoUsers().contains(nick); }));
    }
    // The server has taken alice's last command when its answer to a later one arrives.
    void settle() {
        ctx->connection.send("GetVideoUsers", {"Welcome"});
        QCoreApplication::processEvents();
        QTest::qWait(150);
    }

    korvex::testing::ServerFixture service;
    RoomWindow* window = nullptr;
    VideoController* controller = nullptr;
};

TEST_F(VideoWindowTest, APublishedTestPatternReachesTheViewerAtTheChosenRateUntilHeLooksElsewhere) {
    writeAppFile("Data/vspeed.dat", "5\r\n");
    writeAppFile("Data/cam.cfg", "VCapSource=Test pattern\r\nVCapModeWidth=160\r\nVCapModeHeight=120\r\n");
    logOnAndEnter();
    EXPECT_EQ(controller->captureIntervalMs(), 200);
    Peer bob = peer("bob");
    Peer carol = peer("carol");

    controller->publishButton()->click();
    EXPECT_EQ(controller->publishButton()->text(), "Stop Publish");
    EXPECT_TRUE(window->publishingCam);
    ASSERT_TRUE(bob.command->waitFor("VCapON", Field(1, "alice")));
    // alice's own list shows her cam mark.
    ASSERT_TRUE(waitFor([&] { return controller->videoUsers().contains("alice"); }));

    bob.command->send("VCapFrom", {"bob", "alice", "1"});
    QTest::qWait(150);
    advance(1000);
    ASSERT_TRUE(waitFor([&] { return bob.video->arrived().size() >= 5; }));
    const QList<net::VideoFrame> frames = bob.video->received(100);
    EXPECT_EQ(frames.size(), 5) << "one picture per 200 ms tick";
    for (const net::VideoFrame& f : frames) {
        EXPECT_EQ(f.user, "alice");
        const QImage picture = video::decodeJpeg(f.jpeg);
        EXPECT_EQ(picture.size(), QSize(160, 120));
    }
    // The moving pattern: two pictures in a row differ.
    EXPECT_NE(frames[0].jpeg, frames[1].jpeg);
    EXPECT_FALSE(controller->preview()->picture().isNull());

    // bob's slot 1 turns to carol: alice's pictures stop arriving at his connection.
    carol.command->send("VCapON", {"carol", "Welcome"});
    ASSERT_TRUE(bob.command->waitFor("VCapON", Field(1, "carol")));
    bob.command->send("VCapFrom", {"bob", "carol", "1"});
    QTest::qWait(150);
    advance(1000);
    EXPECT_TRUE(bob.video->received(300).isEmpty());

    // Back to alice, then she stops: "VCapOFF" for everyone and nothing more.
    bob.command->send("VCapFrom", {"bob", "alice", "1"});
    QTest::qWait(150);
    controller->publishButton()->click();
    EXPECT_EQ(controller->publishButton()->text(), "Start Publish");
    EXPECT_FALSE(window->publishingCam);
    ASSERT_TRUE(bob.command->waitFor("VCapOFF", Field(1, "alice")));
    advance(1000);
    EXPECT_TRUE(bob.video->received(300).isEmpty());
}

TEST_F(VideoWindowTest, CamWindowsShowTheChosenUserFromTheNameAtTheEndOfEachFrame) {
    logOnAndEnter();
    Peer bob = peer("bob");
    Peer carol = peer("carol");
    camOn(bob, "bob");
    camOn(carol, "carol");

    CamWindow* first = controller->openCamWindow();
    CamWindow* second = controller->openCamWindow();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->windowTitle(), "View Cam #1");
    EXPECT_EQ(second->windowTitle(), "View Cam #2");
    EXPECT_EQ(first->users(), (QList<QByteArray>{"bob", "carol"}));
    EXPECT_TRUE(first->chosen().isEmpty());
    first->choose("bob");
    second->choose("bob");
    settle();

    // bob forges carol's name: the server names the picture after bob, and both windows showing him get it.
    bob.video->sendPicture(video::encodeJpeg(testPicture({64, 48}, Qt::red)), "carol");
    ASSERT_TRUE(waitFor([&] { return !first->picture()->picture().isNull(); }));
    ASSERT_TRUE(waitFor([&] { return !second->picture()->picture().isNull(); }));
    EXPECT_EQ(first->picture()->picture().size(), QSize(64, 48));
    EXPECT_EQ(controller->decodedFrames(), 1) << "one decode for both windows";

    // Frames that reach the window for nobody it shows, or with a damaged picture, are dropped; only the
    // first needs no decoding at all.
    const QByteArray good = video::encodeJpeg(testPicture({40, 30}, Qt::yellow));
    emit controller->connection().frameReceived(net::buildVideoFrame(good, "nobody"));
    emit controller->connection().frameReceived(net::buildVideoFrame(good.left(good.size() / 3), "bob"));
    emit controller->connection().frameReceived(QByteArray("short"));
    EXPECT_EQ(controller->decodedFrames(), 1);
    EXPECT_EQ(first->picture()->picture().size(), QSize(64, 48));

    // The clear button empties the slot on the server too: the relay stops sending there.
    second->clearChoice();
    first->clearChoice();
    settle();
    const qint64 relayed = service.server().video().relayedFrames();
    bob.video->sendPicture(video::encodeJpeg(testPicture({64, 48}, Qt::blue)), "bob");
    QTest::qWait(300);
    EXPECT_EQ(service.server().video().relayedFrames(), relayed);
    EXPECT_TRUE(first->picture()->picture().isNull());

    // carol stops her cam: she leaves every list, and the window that showed her is cleared.
    second->choose("carol");
    settle();
    carol.video->sendPicture(video::encodeJpeg(testPicture({32, 24}, Qt::green)), "carol");
    ASSERT_TRUE(waitFor([&] { return !second->picture()->picture().isNull(); }));
    carol.command->send("VCapOFF", {"carol", "Welcome"});
    ASSERT_TRUE(waitFor([&] { return !controller->videoUsers().contains("carol"); }));
    EXPECT_TRUE(second->chosen().isEmpty());
    EXPECT_TRUE(second->picture()->picture().isNull());
    // The window that showed her says why it went black; the others say nothing.
    EXPECT_EQ(second->note(), "carol stopped the cam");
    EXPECT_TRUE(first->note().isEmpty());
    second->choose("bob");
    EXPECT_TRUE(second->note().isEmpty());
    EXPECT_EQ(first->users(), QList<QByteArray>{"bob"});
    EXPECT_EQ(window->userTable.valueAt(window->userTable.find("Name", "carol", Qt::CaseInsensitive), "VCap"),
              "");
}

TEST_F(VideoWindowTest, ViewOpensOnTheScreenWithTheUserPickedInTheList) {
    logOnAndEnter();
    Peer bob = peer("bob");
    Peer carol = peer("carol");
    camOn(bob, "bob");
    camOn(carol, "carol");
    // The room window at the right edge of the screen: no room for a cam window beside it there.
    const QRect area = window->screen()->availableGeometry();
    window->move(area.right() + 1 - window->width(), area.top() + 40);
    auto* list = window->findChild<QAbstractItemView*>("VTS");
    ASSERT_NE(list, nullptr);
    int row = -1;
    for (int i = 0; i < window->users().count(); ++i)
        if (window->users().at(i).name == "carol") row = i;
    ASSERT_GE(row, 0);
    list->setCurrentIndex(list->model()->index(row, 0));

    CamWindow* cam = controller->openCamWindow();
    ASSERT_NE(cam, nullptr);
    EXPECT_TRUE(area.contains(cam->frameGeometry()))
        << cam->frameGeometry().x() << "," << cam->frameGeometry().y() << " on " << area.width();
    EXPECT_EQ(cam->chosen(), "carol");
    settle();
    carol.video->sendPicture(video::encodeJpeg(testPicture({32, 24}, Qt::green)), "carol");
    EXPECT_TRUE(waitFor([&] { return !cam->picture()->picture().isNull(); }));

    // A window left beyond the screen's right edge comes back whole.
    cam->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    writeAppFile("Data/cam1.dat", "10\r\n" + QByteArray::number(area.right() - 20) + "\r\n200\r\n180\r\n");
    list->setCurrentIndex({});
    cam = controller->openCamWindow();
    ASSERT_NE(cam, nullptr);
    EXPECT_TRUE(area.contains(cam->frameGeometry())) << cam->frameGeometry().x();
    EXPECT_TRUE(cam->chosen().isEmpty()) << "nobody picked";
}

TEST_F(VideoWindowTest, AChosenCamComesBackAfterTheServerRestarts) {
    logOnAndEnter();
    Peer before = peer("bob");
    camOn(before, "bob");
    CamWindow* cam = controller->openCamWindow();
    cam->choose("bob");
    settle();
    service.restart();
    ASSERT_TRUE(waitFor([this] { return !ctx->state.sessionOnline(); }));
    advance(10000);
    ASSERT_TRUE(waitFor([this] { return ctx->state.sessionOnline(); }, 10000));
    ASSERT_TRUE(waitFor(
        [&] {
            advance(1000);
            return !window->rejoinPending() && controller->connection().isConnected();
        },
        10000));
    // The window still names bob; his cam comes back once he is back.
    EXPECT_EQ(cam->chosen(), "bob");
    Peer bob = peer("bob");
    bob.command->send("VCapON", {"bob", "Welcome"});
    ASSERT_TRUE(waitFor([&] {
        const int row = window->userTable.find("Name", "bob", Qt::CaseInsensitive);
        return row >= 0 && window->userTable.valueAt(row, "VCap") == "1";
    }));
    settle();
    bob.video->sendPicture(video::encodeJpeg(testPicture({32, 24}, Qt::blue)), "bob");
    EXPECT_TRUE(waitFor([&] { return !cam->picture()->picture().isNull(); }));
}

TEST_F(VideoWindowTest, SixCamWindowsAtMostAndAClosedSlotIsTakenAgain) {
    // Window 3 was left off the screen's top left, too wide, with a height that is no number.
    writeAppFile("Data/cam3.dat", "-5\r\n-7\r\n2000\r\nabc\r\n");
    logOnAndEnter();
    // Room for the cascade right of the room window.
    window->move(100 - window->width(), 0);
    QList<CamWindow*> open;
    for (int i = 0; i < video::kCamWindowCount; ++i)
        open << controller->openCamWindow();
    ASSERT_FALSE(open.contains(nullptr));
    EXPECT_EQ(open[1]->pos(), open[0]->pos() + QPoint(20, 20));
    EXPECT_EQ(open[2]->pos(), QPoint(0, 0));
    EXPECT_EQ(open[2]->size(), QSize(CamWindow::kMaxWidth, 180));

    // Stay on top is one setting for all of them, kept with the room window.
    open[4]->findChild<QToolButton*>("sbStayonTop")->click();
    EXPECT_TRUE(window->camsOnTop());
    for (CamWindow* cam : open)
        EXPECT_TRUE(cam->stayOnTop() && cam->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(controller->openCamWindow(), nullptr);
    ASSERT_TRUE(waitFor([&] { return !dialogs.shown.isEmpty(); }));
    EXPECT_EQ(dialogs.texts(), QStringList{"A maximum of 6 cam windows is allowed."});

    open[1]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller->camWindow(2), nullptr);
    // Its place was kept for the next one in that slot.
    EXPECT_EQ(readAppFile("Data/cam2.dat").split('\n').size(), 5);
    CamWindow* again = controller->openCamWindow();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->number(), 2);
    EXPECT_EQ(again->windowTitle(), "View Cam #2");
}

TEST_F(VideoWindowTest, LosingTheVideoConnectionWhilePublishingStopsItAndThePingReconnects) {
    logOnAndEnter();
    Peer bob = peer("bob");
    controller->publishButton()->click();
    ASSERT_TRUE(bob.command->waitFor("VCapON", Field(1, "alice")));
    // A second connection in alice's name takes her place on the server, which closes hers.
    VideoClient intruder(service.server().videoPort());
    ASSERT_TRUE(intruder.connect());
    intruder.handshake("Welcome", "alice");
    ASSERT_TRUE(waitFor([&] { return !controller->connection().isConnected(); }));
    EXPECT_EQ(controller->publishButton()->text(), "Start Publish");
    EXPECT_FALSE(controller->publishing());
    EXPECT_TRUE(bob.command->waitFor("VCapOFF", Field(1, "alice")));
    advance(1000);
    EXPECT_TRUE(waitFor([&] { return controller->connection().isConnected(); }));
}

TEST_F(VideoWindowTest, AnIdleViewerSaysHelloOnceAMinuteNotEverySecond) {
    logOnAndEnter();
    // With no picture arriving, only the keep-alive handshake moves the time of the last activity.
    QList<qint64> handshakes;
    qint64 last = controller->connection().lastActivityMs();
    for (int second = 0; second < 130; ++second) {
        advance(1000);
        if (controller->connection().lastActivityMs() != last) {
            last = controller->connection().lastActivityMs();
            handshakes << last;
        }
    }
    ASSERT_EQ(handshakes.size(), 2);
    EXPECT_GE(handshakes[1] - handshakes[0], session::MediaConnection::kKeepAliveMs);
    EXPECT_TRUE(controller->connection().isConnected()) << "the server takes it as a keep-alive";
}

TEST_F(VideoWindowTest, NoVideoStopsPublishingAndHidesTheCamRowUntilLifted) {
    logOnAndEnter();
    Peer bob = peer("bob");
    auto mod = service.loggedOn("mod");
    mod->send("JoinRoom", {"mod", "Lobby", "Welcome", "", "0"});
    ASSERT_TRUE(mod->waitFor("RJoinRoom"));
    controller->publishButton()->click();
    ASSERT_TRUE(bob.command->waitFor("VCapON", Field(1, "alice")));
    EXPECT_FALSE(controller->panel()->isHidden());

    mod->send("SetRDot", {"alice", "0100", "Welcome"});
    ASSERT_TRUE(waitFor([&] { return !controller->publishing(); }));
    EXPECT_TRUE(controller->panel()->isHidden());
    EXPECT_TRUE(bob.command->waitFor("VCapOFF", Field(1, "alice")));
    // Publishing cannot start again meanwhile.
    controller->togglePublishing();
    EXPECT_FALSE(controller->publishing());

    mod->send("SetRDot", {"alice", "0000", "Welcome"});
    ASSERT_TRUE(waitFor([&] { return !controller->panel()->isHidden(); }));
    controller->togglePublishing();
    EXPECT_TRUE(controller->publishing());
}

TEST_F(VideoWindowTest, CameraSettingsAreSavedAndApplied) {
    writeAppFile("Data/vspeed.dat", "20\r\n");
    logOnAndEnter();
    // A hand-edited speed beyond the offered ones is held to 15 per second.
    EXPECT_EQ(controller->captureIntervalMs(), 66);
    video::CameraSettingsWindow* settings = controller->openSettings();
    EXPECT_EQ(settings->windowTitle(), "Camera Configuration");
    EXPECT_EQ(settings->speedBox->currentText(), "15") << "20 is not offered: the rate captured at";
    settings->chooseSpeed("0.5");
    EXPECT_EQ(readAppFile("Data/vspeed.dat"), "0.5\r\n");
    EXPECT_EQ(controller->captureIntervalMs(), 2000);

    // Cancel leaves the file alone; OK saves the device and size, and the next pictures have that size.
    int asked = 0;
    settings->askSource = [&](const QStringList& devices, const video::CameraConfig&) {
        EXPECT_TRUE(devices.contains(video::kTestPatternDevice));
        return ++asked == 1 ? std::nullopt
                            : std::optional<video::CameraConfig>(
                                  video::CameraConfig{video::kTestPatternDevice, QSize(640, 480)});
    };
    settings->setCamera();
    EXPECT_FALSE(QFile::exists(home.path() + "/Data/cam.cfg"));
    settings->setCamera();
    const auto saved = video::CameraConfig::load(ctx->settings.appDir);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->device, video::kTestPatternDevice);
    EXPECT_EQ(saved->size, QSize(640, 480));
    controller->togglePublishing();
    ASSERT_TRUE(controller->publishing());
    EXPECT_EQ(controller->camera()->grab().size(), QSize(640, 480));
    settings->closeCameraButton->click();
    EXPECT_FALSE(controller->publishing());
}

TEST(VideoSettings, TheSettingsWindowShowsTheSpeedCapturedAt) {
    const struct {
        const char* file; // nullptr: no file
        const char* shown;
    } cases[] = {{nullptr, "1"}, {"0.5", "0.5"}, {"3", "3"}, {"20", "15"}, {"fast", "1"}, {"0.01", "0.125"}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("Data");
        if (c.file) video::storeSpeed(dir.path() + "/", c.file);
        video::CameraSettingsWindow settings(dir.path() + "/");
        EXPECT_EQ(settings.speedBox->currentText(), c.shown) << (c.file ? c.file : "no file");
        EXPECT_EQ(video::captureIntervalFor(settings.speedBox->currentText().toDouble()),
                  video::captureIntervalMs(dir.path() + "/"))
            << (c.file ? c.file : "no file");
    }
}

TEST(VideoSettings, CaptureIntervalFromTheSpeedFile) {
    struct Case {
        const char* file; // nullptr: no file
        int intervalMs;
    };
    const Case cases[] = {{"0.125", 8000}, {"15", 66},   {nullptr, 1000}, {"0.5", 2000}, {"3", 333},
                          {"0", 1000},     {"-2", 1000}, {"fast", 1000},  {"20", 66},    {"0.01", 8000}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("Data");
        if (c.file) video::storeSpeed(dir.path() + "/", c.file);
        EXPECT_EQ(video::captureIntervalMs(dir.path() + "/"), c.intervalMs) << (c.file ? c.file : "no file");
    }
}

TEST(VideoJpeg, PicturesSurviveTheRoundTripAndDamagedOnesAreRefused) {
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    const QByteArray jpeg = video::encodeJpeg(picture);
    ASSERT_GT(jpeg.size(), 100);
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
    const QImage back = video::decodeJpeg(jpeg);
    ASSERT_EQ(back.size(), QSize(320, 240));
    const QColor centre = back.pixelColor(160, 120);
    EXPECT_NEAR(centre.red(), 200, 8);
    EXPECT_NEAR(centre.green(), 40, 8);
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("not a picture"), jpeg.left(20), jpeg.left(jpeg.size() / 3)})
        EXPECT_TRUE(video::decodeJpeg(bad).isNull()) << bad.size();
    // A damaged picture leaves the decoder fit for the next one.
    EXPECT_EQ(video::decodeJpeg(jpeg).size(), QSize(320, 240));
    EXPECT_TRUE(video::encodeJpeg(QImage()).isEmpty());
}

} // namespace
