// The media room window's right panel with the voice and cam controls in place: at the smallest window, in
// every Latin face installed, each caption is whole.
#include "../shell/ShellFixture.h"
#include "../voice/CodecFiles.h"
#include "rooms/RoomWindow.h"
#include "rooms/Rooms.h"
#include "video/VideoController.h"
#include "voice/RoomVoice.h"
#include "voice/Voice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QSet>
#include <QTest>

using namespace korvex;
using rooms::RoomWindow;

namespace {

// The faces the program can be set to draw its windows in: the installed faces with Latin letters (the
// application's own font when the machine lists none).
QStringList latinFaces() {
    QStringList faces;
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin))
        if (!QFontDatabase::isPrivateFamily(family) &&
            !QFontDatabase::writingSystems(family).contains(QFontDatabase::Symbol))
            faces << family;
    if (faces.isEmpty()) faces << QApplication::font().family();
    return faces;
}

class RoomPanelLayoutTest : public ShellTest {
protected:
    void SetUp() override {
        qputenv("KORVEX_CAMERA", "test");
        ShellTest::SetUp();
        rooms::ui().showWindows = false;
        voice::roomAudioDevices() = [] { return voice::AudioDevices{}; };
        installCodecFiles(home);
        startContextForServer();
        rooms::registerRoomHandlers(*ctx);
        voice::registerVoiceHandlers(*ctx);
        video::registerVideoHandlers(*ctx);
        ctx->state.ownNick = "alice";
        ctx->startConnection();
        ASSERT_TRUE(waitFor([this] { return ctx->connection.active(); }));
    }
    void TearDown() override {
        for (RoomWindow* f : RoomWindow::all(*ctx))
            delete f;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::setFont(appFont);
        ShellTest::TearDown();
        qunsetenv("KORVEX_CAMERA");
    }
    // Lets posted layout requests run until the window's geometry stays put.
    void settleLayout(QWidget* w) {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            if (w->size() == w->minimumSize()) continue;
            w->resize(w->minimumSize());
        }
    }
    const QFont appFont = QApplication::font();
};

} // namespace

TEST_F(RoomPanelLayoutTest, EveryCaptionIsWholeAtTheSmallestWindowInEveryFace) {
    for (const QString& face : latinFaces()) {
        SCOPED_TRACE(face.toStdString());
        // The windows' captions take the configured face; the tool buttons the desktop's.
        ctx->settings.fontName = session::toAnsi(face);
        QApplication::setFont(QFont(face, 9));
        in("RJoinRoom", {"Lounge", "0", "Lobby", "", "", "", "GSM1"});
        RoomWindow* f = RoomWindow::findByRoom(*ctx, "Lounge");
        ASSERT_NE(f, nullptr);
        in("ChatOnLine", {"alice", "Lounge", "0", "0", "0000", "0", "0", "0", "0", "1"});
        in("SetVoiceType", {"1", "Lounge"}); // the longest of the type texts
        f->show();
        settleLayout(f);
        ASSERT_TRUE(f->mediaPanel()->isVisible());
        EXPECT_GE(f->minimumWidth(), RoomWindow::kMinWidth);
        EXPECT_GE(f->minimumHeight(), RoomWindow::kMinHeight);
        EXPECT_EQ(f->size(), f->minimumSize());

        QWidget* right = f->mediaPanel()->parentWidget();
        EXPECT_GE(right->width(), RoomWindow::kMinRightPanelWidth);
        EXPECT_LE(right->width(), std::max(f->width() / 2, right->minimumSizeHint().width()));
        int checked = 0;
        for (QLabel* label : right->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(f) || label->text().isEmpty()) continue;
            const QFontMetrics fm(label->font());
            EXPECT_LE(fm.horizontalAdvance(label->text()), label->contentsRect().width())
                << label->text().toStdString();
            EXPECT_LE(fm.height(), label->contentsRect().height()) << label->text().toStdString();
            ++checked;
        }
        for (QAbstractButton* button : right->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(f) || button->text().isEmpty()) continue;
            EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
            EXPECT_LE(button->sizeHint().height(), button->height()) << button->text().toStdString();
            ++checked;
        }
        EXPECT_GE(checked, 12) << "the voice and cam controls are in the panel";
        f->leave();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// From the send box, Tab walks on to the voice and cam controls (and does not type a tab).
TEST_F(RoomPanelLayoutTest, TabFromTheSendBoxReachesTheVoiceAndCamControls) {
    in("RJoinRoom", {"Lounge", "0", "Lobby", "", "", "", "GSM1"});
    RoomWindow* f = RoomWindow::findByRoom(*ctx, "Lounge");
    ASSERT_NE(f, nullptr);
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    QWidget* sendBox = f->findChild<QWidget*>("SendMemo");
    ASSERT_NE(sendBox, nullptr);
    sendBox->setFocus();
    QSet<QString> reached;
    for (int i = 0; i < 60 && QApplication::focusWidget(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    EXPECT_TRUE(f->sendBoxText().isEmpty());
    // Every control of the media panel that takes the keyboard: the voice button, the cam buttons, the
    // volumes, and the talk and hand buttons while they are enabled.
    QStringList expected;
    for (QWidget* w : f->mediaPanel()->findChildren<QWidget*>())
        if (w->isVisibleTo(f) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->objectName().isEmpty())
            expected << w->objectName();
    EXPECT_TRUE(expected.contains("VoiceBut"));
    EXPECT_TRUE(expected.contains("VCapBut"));
    for (const QString& name : expected)
        EXPECT_TRUE(reached.contains(name)) << name.toStdString();
}
