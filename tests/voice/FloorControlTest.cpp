// Push-to-talk with its held-back press, and what the room window says about the floor.
#include "RoomVoiceFixture.h"
#include "net/MediaPackets.h"
#include "support/MenuLetters.h"
#include "voice/PushToTalk.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSet>
#include <QShortcut>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

using namespace korvex;
using rooms::RoomWindow;
using voice::RoomVoice;
using voice::test::RoomVoiceTest;

namespace {

// The room window of a free-voice room with a microphone the test speaks into, active and ready for keys.
class PushToTalkTest : public RoomVoiceTest {
protected:
    void SetUp() override {
        RoomVoiceTest::SetUp();
        voice::roomAudioDevices() = [mic = mic] {
            return voice::AudioDevices{std::make_unique<voice::test::PushCapture>(mic), nullptr};
        };
        f = join("Welcome");
        v = voiceOf(f);
        panel = f->findChild<voice::RoomVoicePanel*>();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(soundUp(v));
        f->activateWindow();
        QApplication::setActiveWindow(f);
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == f; }));
        server.received.clear();
    }
    qsizetype voicePackets() const { return sound.voicePackets(); }
    // The message box the user types into.
    QWidget* box() const { return f->findChild<QPlainTextEdit*>(); }
    std::shared_ptr<voice::test::PushCapture::State> mic =
        std::make_shared<voice::test::PushCapture::State>();
    RoomWindow* f = nullptr;
    RoomVoice* v = nullptr;
    voice::RoomVoicePanel* panel = nullptr;
};

TEST_F(PushToTalkTest, CtrlShortcutsTypedInTheMessageBoxPutNothingOnTheAir) {
    QWindow* w = f->windowHandle();
    box()->setFocus();
    // A shortcut of the window takes its key before any widget sees it pressed.
    int taken = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), f);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++taken; });
    // Ctrl first, the letter 100 to 300 ms later, as people type shortcuts.
    for (const auto& [gap, letter] : std::initializer_list<std::pair<int, Qt::Key>>{
             {100, Qt::Key_A}, {200, Qt::Key_C}, {299, Qt::Key_A}, {250, Qt::Key_J}}) {
        QTest::keyPress(w, Qt::Key_Control, Qt::ControlModifier);
        EXPECT_TRUE(mic->sink) << gap; // capture starts at once, so that a real talk keeps its first syllable
        mic->pushTone(1.0);
        advance(gap);
        EXPECT_EQ(panel->talkButton()->text(), "Talk") << gap;
        QTest::keyPress(w, letter, Qt::ControlModifier);
        EXPECT_FALSE(mic->sink) << gap; // Ctrl is still down
        QTest::keyRelease(w, letter, Qt::ControlModifier);
        advance(300);
        QTest::keyRelease(w, Qt::Key_Control);
        advance(1000);
        settle();
        EXPECT_EQ(v->talk(), RoomVoice::Talk::Idle) << gap;
    }
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(voicePackets(), 0);
    EXPECT_EQ(server.count("SetMic") + server.count("MicON") + server.count("DelMic"), 0);
}

TEST_F(PushToTalkTest, CtrlHeldAloneSendsWhatWasHeldBackFromThePress) {
    voice::PushToTalk& ptt = panel->pushToTalk();
    ptt.pressed();
    mic->pushTone(1.0); // spoken while the press is still being judged
    advance(voice::PushToTalk::kModifierHoldMs - 1);
    settle();
    EXPECT_EQ(voicePackets(), 0);
    EXPECT_EQ(server.count("SetMic"), 0);
    advance(1);
    ASSERT_TRUE(sent("MicON"));
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Talking);
    ASSERT_TRUE(waitFor([&] { return voicePackets() >= 2; })); // one second of "GSM1": 1,625 bytes
    ptt.released();
    EXPECT_FALSE(mic->sink);
    advance(1000);
    ASSERT_TRUE(sent("DelMic"));

    // A tap (released early), another key or a click within the hold drop the press; so does Ctrl after
    // Shift, which begins a shortcut.
    const struct {
        const char* what;
        std::function<void()> interrupt;
    } drops[] = {
        {"released", [&] { ptt.released(); }},
        {"another key", [&] { ptt.otherInput(); }},
        {"a click", [&] { QTest::mouseClick(box(), Qt::LeftButton); }},
    };
    server.received.clear();
    const qsizetype before = voicePackets();
    for (const auto& d : drops) {
        ptt.pressed();
        mic->pushTone(1.0);
        advance(100);
        d.interrupt();
        EXPECT_EQ(v->talk(), RoomVoice::Talk::Idle) << d.what;
        advance(1000);
        ptt.released();
    }
    QTest::keyPress(f->windowHandle(), Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    advance(1000);
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Idle);
    QTest::keyRelease(f->windowHandle(), Qt::Key_Control, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(voicePackets(), before);
    EXPECT_EQ(server.count("SetMic"), 0);
}

TEST_F(PushToTalkTest, APressWhileTheMicIsGivenBackTalksOnWithoutAskingAgain) {
    voice::PushToTalk& ptt = panel->pushToTalk();
    ptt.pressed();
    advance(voice::PushToTalk::kModifierHoldMs);
    in("SetMic", {"alice", "Welcome"});
    ptt.released();
    advance(500);
    ptt.pressed();
    advance(voice::PushToTalk::kModifierHoldMs);
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Talking);
    EXPECT_TRUE(mic->sink);
    advance(2000);
    settle();
    EXPECT_EQ(server.count("SetMic"), 1);
    EXPECT_EQ(server.count("DelMic"), 0);
    // Pressed again but for a shortcut: the interrupted stop gives the mic back now.
    ptt.released();
    advance(500);
    ptt.pressed();
    ptt.otherInput();
    ASSERT_TRUE(sent("DelMic"));
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Idle);
}

TEST_F(PushToTalkTest, TheChosenKeyOrMouseButtonTalksAtOnce) {
    QWindow* w = f->windowHandle();
    const struct {
        QByteArray setting;
        std::function<void()> press, release, otherKey;
    } cases[] = {
        {"F5", [&] { QTest::keyPress(w, Qt::Key_F5); }, [&] { QTest::keyRelease(w, Qt::Key_F5); },
         [&] { QTest::keyClick(w, Qt::Key_Control); }},
        {"MouseMiddle", [&] { QTest::mousePress(box(), Qt::MiddleButton); },
         [&] { QTest::mouseRelease(box(), Qt::MiddleButton); }, [&] { QTest::keyClick(w, Qt::Key_Control); }},
    };
    for (const auto& c : cases) {
        ctx->settings.pushToTalkKey = c.setting;
        server.received.clear();
        // The key no longer set does nothing.
        c.otherKey();
        advance(1000);
        EXPECT_EQ(v->talk(), RoomVoice::Talk::Idle) << c.setting.constData();
        c.press();
        EXPECT_EQ(v->talk(), RoomVoice::Talk::Talking) << c.setting.constData();
        ASSERT_TRUE(sent("MicON")) << c.setting.constData();
        c.release();
        EXPECT_EQ(v->talk(), RoomVoice::Talk::Stopping) << c.setting.constData();
        advance(1000);
        ASSERT_TRUE(sent("DelMic")) << c.setting.constData();
    }
}

TEST(PushToTalkInput, SettingValues) {
    using Input = voice::PushToTalkInput;
    const struct {
        QByteArray value;
        Input input;
    } cases[] = {
        {"Ctrl", {Input::Kind::Key, Qt::Key_Control, true}},
        {"F1", {Input::Kind::Key, Qt::Key_F1, false}},
        {"f12", {Input::Kind::Key, Qt::Key_F12, false}},
        {"MouseMiddle", {Input::Kind::MouseButton, int(Qt::MiddleButton), false}},
        {"MouseBack", {Input::Kind::MouseButton, int(Qt::BackButton), false}},
        {"MouseForward", {Input::Kind::MouseButton, int(Qt::ForwardButton), false}},
        // Unknown or out of range: Ctrl.
        {"F13", {Input::Kind::Key, Qt::Key_Control, true}},
        {"F", {Input::Kind::Key, Qt::Key_Control, true}},
        {"", {Input::Kind::Key, Qt::Key_Control, true}},
        {"\xFF\x9C", {Input::Kind::Key, Qt::Key_Control, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Input::fromSetting(c.value), c.input) << c.value.constData();
    // Every choice the settings offer means an input of its own.
    QList<QByteArray> seen;
    for (const session::PushToTalkChoice& c : session::pushToTalkChoices()) {
        const Input input = Input::fromSetting(c.value);
        EXPECT_TRUE(c.value == QByteArray("Ctrl") || !input.modifier) << c.value;
        seen.append(QByteArray::number(int(input.kind)) + ':' + QByteArray::number(input.code));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST_F(RoomVoiceTest, TheWindowSaysWhoHoldsTheMicWhereTheHandStandsAndWhyTalkIsDisabled) {
    RoomWindow* f = join("Jazz Corner", "3", {"bob", "carol", "dave"});
    RoomVoice* v = voiceOf(f);
    auto* panel = f->findChild<voice::RoomVoicePanel*>();
    ASSERT_TRUE(soundUp(v));
    QToolButton* talk = panel->talkButton();
    QToolButton* hand = panel->handButton();
    EXPECT_EQ(talk->toolTip(), "Auto voice: raise your hand to queue for the mic.");
    EXPECT_EQ(panel->floorLabel()->text(), "The mic is free.");

    in("SetMic", {"bob", "Jazz Corner"});
    in("SetHand", {"carol", "Jazz Corner"});
    advance(10);
    in("SetHand", {"alice", "Jazz Corner"});
    EXPECT_EQ(panel->floorLabel()->text(), "bob holds the mic. Your hand is up: number 2 in the queue.");
    EXPECT_EQ(
        talk->toolTip(),
        "Auto voice: the mic goes to the raised hands in turn. Your hand is up: number 2 in the queue.");
    EXPECT_TRUE(hand->isChecked());
    EXPECT_EQ(hand->toolTip(), "Lower Hand (number 2 in the queue)");
    // carol leaves: alice moves up.
    in("ChatOffLine", {"carol", "Jazz Corner"});
    ASSERT_FALSE(f->users().isUserListed("carol"));
    EXPECT_EQ(panel->floorLabel()->text(), "bob holds the mic. Your hand is up: number 1 in the queue.");
    // A moderator lowers every hand: the button is let up.
    in("RemoveAllHand", {"Jazz Corner"});
    EXPECT_FALSE(hand->isChecked());
    EXPECT_EQ(panel->floorLabel()->text(), "bob holds the mic.");
    in("SetHand", {"alice", "Jazz Corner"});
    EXPECT_TRUE(hand->isChecked());

    // Given the mic by the queue, the user is told; his hand has nothing to queue for.
    in("DelMic", {"bob", "Jazz Corner"});
    in("SetMic", {"alice", "Jazz Corner"});
    EXPECT_EQ(f->statusText(), "You have been given the mic: press Talk to speak.");
    EXPECT_EQ(panel->floorLabel()->text(), "You hold the mic.");
    EXPECT_TRUE(talk->isEnabled());
    EXPECT_EQ(talk->toolTip(), "Voice");
    EXPECT_FALSE(hand->isEnabled());
    EXPECT_FALSE(hand->isChecked());
    server.received.clear();
    v->handButtonClicked();
    settle();
    EXPECT_EQ(server.count("SetHand"), 0);

    // Taken by a moderator: told so, and why the button is disabled now.
    in("DelMic", {"alice", "Jazz Corner"});
    EXPECT_EQ(f->statusText(), "A moderator has taken the mic from you.");
    EXPECT_FALSE(talk->isEnabled());
    EXPECT_TRUE(hand->isEnabled());
    EXPECT_EQ(hand->toolTip(), "Set Hand");

    // Other types and situations, by the talk button's hint.
    const struct {
        QByteArray type;
        QByteArray holder;
        QString hint;
    } cases[] = {
        {"1", "dave", "dave holds the mic; you can talk once it is free."},
        {"2", "", "Admin controlled voice: a moderator gives the mic; raise your hand to ask for it."},
        {"2", "dave", "Admin controlled voice: a moderator gives the mic; raise your hand to ask for it."},
    };
    for (const auto& c : cases) {
        in("SetVoiceType", {c.type, "Jazz Corner"});
        if (!c.holder.isEmpty()) in("SetMic", {c.holder, "Jazz Corner"});
        EXPECT_FALSE(talk->isEnabled()) << c.type.constData();
        EXPECT_EQ(talk->toolTip(), c.hint) << c.type.constData();
        in("DelMic", {c.holder, "Jazz Corner"});
    }
    // Without a sound connection that is the reason.
    in("SetMic", {"dave", "Jazz Corner"});
    v->voiceButtonClicked();
    ASSERT_TRUE(waitFor([&] { return !v->soundOn(); }));
    EXPECT_EQ(talk->toolTip(), "There is no sound connection to the room.");
}

TEST_F(RoomVoiceTest, TheOwnMicGoingToAnotherUserIsTold) {
    RoomWindow* f = join("Welcome", "2");
    RoomVoice* v = voiceOf(f);
    ASSERT_TRUE(soundUp(v));
    in("SetMic", {"alice", "Welcome"});
    v->talkButtonClicked();
    in("SetMic", {"bob", "Welcome"});
    EXPECT_EQ(f->statusText(), "The mic has gone to bob.");
    EXPECT_EQ(v->talk(), RoomVoice::Talk::Stopping);
}

// The voice entries of the user menu's "Admins Pack" have letters of their own beside the room's entries.
TEST_F(RoomVoiceTest, TheAdminsPackVoiceEntriesHaveTheirOwnLetters) {
    ctx->state.accountType = session::AccountType::Administrator;
    RoomWindow* f = join("Welcome");
    f->show();
    auto* view = f->findChild<QListView*>("VTS");
    ASSERT_NE(view, nullptr);
    // The menu of the user bob (his name a heading), its "Admins Pack" and the voice types.
    QString heading;
    const QList<QStringList> menus = test::entriesOfOpenedMenu(
        [&] { emit view->customContextMenuRequested(view->visualRect(f->users().index(1)).center()); },
        &heading);
    EXPECT_EQ(heading, "bob");
    ASSERT_EQ(menus.size(), 3);
    ASSERT_TRUE(menus[1].contains("&Give mic")) << menus[1].join('|').toStdString();
    for (const QStringList& entries : menus)
        test::expectOwnLetters(entries);
}

} // namespace
