// The voicemail recorder window offscreen, on devices the test pushes samples into and pulls sound from: the
// send checks in their order, the buttons, the recipient chooser, the package queued to the voicemail store,
// the working files.
#include "voicemail/RecordWindow.h"

#include "../contacts/ContactsFixture.h"
#include "../voice/TestDevices.h"
#include "formats/VoicemailPackage.h"
#include "net/Clock.h"
#include "transfer/TransferQueue.h"
#include "transfer/Transfers.h"
#include "voice/VoicemailRecorder.h"
#include "voice/WaveFile.h"
#include "voice/WaveFilePlayer.h"
#include "voicemail/SelectRecipientsDialog.h"

#include <QCheckBox>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>

using namespace korvex::voicemail;
using korvex::voice::test::PullPlayback;
using korvex::voice::test::PushCapture;

namespace {

// ---- the draft's logic

TEST(VoicemailDraft, SendChecksComeInTheirOrder) {
    // The temporary directory holds both working-file paths for all cases. Only the high file is
    // ever created, so the low file's presence plays no part in the checks below.
    QTemporaryDir dir;
    const QString high = dir.filePath("hi.wav"), low = dir.filePath("lo.wav");
    // Each case sets one combination of draft inputs and the one problem expected. Where two
    // problems hold at once, the expected value shows which check wins. The checks run in this
    // order: nothing recorded, no recipient, no subject, missing high-quality file.
    struct Case {
        const char* what;
        bool record;        // a recording was made (and stopped at 2 s)
        bool highFileThere; // the high-quality working file exists
        QByteArray recipients, subject;
        bool allUsers;
        SendProblem expected;
    };
    // Example: "no subject comes before the missing file" has a recording, no high file and an
    // empty subject. It expects NoSubject, so the subject check runs before the file check.
    const Case cases[] = {
        {"nothing recorded", false, true, "bob", "hi", false, SendProblem::NothingRecorded},
        {"nothing recorded comes before no recipient", false, false, "", "", false,
         SendProblem::NothingRecorded},
        {"no recipient", true, true, "", "hi", false, SendProblem::NoRecipient},
        {"only separators", true, true, " , ,", "hi", false, SendProblem::NoRecipient},
        {"no recipient comes before no subject", true, true, "", " ", false, SendProblem::NoRecipient},
        {"all users need no recipient", true, true, "", "hi", true, SendProblem::None},
        {"blank subject", true, true, "bob", "   ", false, SendProblem::NoSubject},
        {"no subject comes before the missing file", true, false, "bob", "", false, SendProblem::NoSubject},
        {"high-quality file missing", true, false, "bob", "hi", false, SendProblem::NoRecording},
        {"ready", true, true, "alice, bob smith", "hi", false, SendProblem::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The high file is removed before every case, so a case that wants it absent does not see
        // one left by the case before. QFile::remove on a missing file just returns false.
        QFile::remove(high);
        if (c.highFileThere) {
            // Opening for writing creates an empty file. The "ready" case passes with this
            // zero-byte file, so the check only needs the file to exist.
            QFile f(high);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // A fresh draft for each case keeps the recording state from carrying over between cases.
        VoicemailDraft d(high, low);
        // Starting and then stopping with 2000 ms is what counts as a recording. Without these
        // calls the draft reports NothingRecorded whatever else is set.
        if (c.record) {
            d.recordingStarted();
            d.recordingStopped(2000);
        }
        // The recipients text is taken raw. " , ," gives NoRecipient, so commas and blanks alone
        // do not count as a name.
        d.recipientsText = c.recipients;
        d.subject = c.subject;
        // With allUsers set, empty recipients still give None. The recipient check is skipped
        // entirely for an all-users message.
        d.allUsers = c.allUsers;
        EXPECT_EQ(d.sendProblem(), c.expected);
    }
    // These are the user-facing warnings. The send test below expects them in this same order from
    // the dialog log.
    EXPECT_EQ(sendProblemText(SendProblem::NothingRecorded),
              "There seems to be a problem with the recording. Please try again.");
    EXPECT_EQ(sendProblemText(SendProblem::NoRecipient), "Please select at least one recipient.");
    EXPECT_EQ(sendProblemText(SendProblem::NoSubject), "Please enter a subject for this message.");
    EXPECT_EQ(sendProblemText(SendProblem::NoRecording), "Please record a voicemail message.");
}

TEST(VoicemailDraft, TimesNamesAndTheAllUsersAccounts) {
    // Time is minutes, then two-digit seconds, then three-digit milliseconds, with minutes
    // unpadded. For example, 61005 ms is 1 min, 1 s and 5 ms, which gives "1:01.005".
    const std::pair<qint64, const char*> times[] = {
        {0, "0:00.000"}, {1500, "0:01.500"}, {59999, "0:59.999"}, {61005, "1:01.005"}, {240000, "4:00.000"}};
    for (const auto& [ms, text] : times)
        EXPECT_EQ(recordedTimeText(ms), text) << ms;

    // Matching ignores case ("KORVEX" passes) but must be whole. A longer name, a shorter prefix
    // and the empty nickname are all refused.
    for (const char* nick : {"korvex", "KORVEX", "SysAdmin"})
        EXPECT_TRUE(mayAddressAllUsers(nick)) << nick;
    for (const char* nick : {"admin", "korvex2", "", "sysadmi"})
        EXPECT_FALSE(mayAddressAllUsers(nick)) << nick;

    // Both tables, each name once whatever its case, sorted without regard to case.
    EXPECT_EQ(chooserNames({"carol", "Bob Smith", "alice"}, {"dave", "ALICE", ""}),
              (QList<QByteArray>{"alice", "Bob Smith", "carol", "dave"}));
}

// ---- the window

class RecordWindowTest : public ContactsTest {
protected:
    // installTransfers comes first so that the window finds a transfer queue to post its upload
    // to. ownNick gives the sender name, and highSpeed true makes the low-quality box start
    // unchecked.
    void SetUp() override {
        ContactsTest::SetUp();
        transfer::installTransfers(*ctx);
        installCodecFiles();
        ctx->state.ownNick = "alice";
        ctx->settings.highSpeed = true;
        // Every window created later gets new device objects around the fixture's shared state.
        // The test pushes samples into that state and pulls sound out of it, and reads the rates
        // and callbacks the window set on it.
        voicemailAudioDevices() = [this] {
            return voice::AudioDevices{std::make_unique<PushCapture>(capture),
                                       std::make_unique<PullPlayback>(playback)};
        };
    }
    // The window is deleted before the device factory is reset; deleting a null QPointer target is
    // a no-op. Because the factory lambda captures this, it is replaced with null devices so no
    // later caller reaches this fixture after it is gone.
    void TearDown() override {
        delete window.data();
        voicemailAudioDevices() = [] {
            return voice::AudioDevices{voice::createNullCapture(), voice::createNullPlayback()};
        };
        ContactsTest::TearDown();
    }
    // The two data files are copied from the source tree into the test home under Data/ini.
    // QFile::copy does not overwrite an existing target, and its result is not checked here.
    void installCodecFiles() {
        QDir().mkpath(home.filePath("Data/ini"));
        for (const char* name : {"GSM1.dat", "MP3_56_24000S.dat"})
            QFile::copy(QStringLiteral(KORVEX_SOURCE_DATA_DIR "/Data/ini/") + name,
                        home.filePath(QStringLiteral("Data/ini/") + name));
    }
    // The window is kept in a QPointer so that the pointer turns null once Exit or Send makes the
    // window delete itself. Several tests check exactly that.
    RecordWindow* open(QByteArray recipient = {}, QByteArray subject = {}, bool reply = false) {
        window = new RecordWindow(*ctx, std::move(recipient), std::move(subject), reply);
        window->show();
        return window;
    }
    // Records `seconds` of the tone and stops.
    void recordTone(double seconds) {
        // The recorded length follows the samples pushed between the two clicks: recordTone(1.0)
        // gives a slider maximum of 1000 ms.
        window->recordButton->click();
        capture->pushTone(seconds);
        window->stopButton->click();
    }
    // The fields are in the order Record, Stop, Play, Send. The defaulted == compares all four, so
    // a failing EXPECT_EQ shows the whole state.
    struct ButtonState {
        bool record, stop, play, send;
        bool operator==(const ButtonState&) const = default;
    };
    ButtonState buttons() const {
        return {window->recordButton->isEnabled(), window->stopButton->isEnabled(),
                window->playButton->isEnabled(), window->sendButton->isEnabled()};
    }
    // Returns the first queued transfer addressed to the voicemail party, or nullptr while none
    // has been queued.
    const transfer::Transfer* voicemailUpload() {
        for (const auto& t : transfer::transferQueue(*ctx).transfers())
            if (t->toUser == transfer::kVoicemailParty) return t.get();
        return nullptr;
    }
    // For example, kind "msghi" and tick 12345 give "Data/msghi12345.wav" under the test home.
    QString workingFile(const char* kind, qint64 tick) const {
        return home.filePath(QStringLiteral("Data/%1%2.wav").arg(kind).arg(tick));
    }

    // The device objects the factory builds hold copies of these shared pointers, so the state
    // outlives any window and its devices.
    std::shared_ptr<PushCapture::State> capture = std::make_shared<PushCapture::State>();
    std::shared_ptr<PullPlayback::State> playback = std::make_shared<PullPlayback::State>();
    QPointer<RecordWindow> window;
};

TEST_F(RecordWindowTest, OpensWithTheMeterRunningAndItsOwnFreshWorkingFiles) {
    // Files left by an earlier run under the tick this window gets are deleted at creation.
    const qint64 tick = net::Clock::currentMs();
    writeAppFile(QStringLiteral("Data/msghi%1.wav").arg(tick), "old");
    writeAppFile(QStringLiteral("Data/msglo%1.wav").arg(tick), "old");
    // With highSpeed off, the low-quality box must start checked.
    ctx->settings.highSpeed = false;
    open();
    EXPECT_FALSE(QFile::exists(workingFile("msghi", tick)));
    EXPECT_FALSE(QFile::exists(workingFile("msglo", tick)));
    EXPECT_EQ(window->windowTitle(), "New VoiceMail");
    EXPECT_EQ(window->timeLabel->text(), "0:00.000");
    EXPECT_TRUE(window->lowQualityBox->isChecked()); // not a high-speed connection
    EXPECT_EQ(window->lowQualityBox->text(), "Send low quality voice message (for low speed/dial up)");
    // The logged-in nickname is not one of the two accepted by mayAddressAllUsers, so the
    // all-users box stays hidden.
    EXPECT_FALSE(window->allUsersBox->isVisible());
    // Send is enabled before anything is recorded. Clicking it then gives the NothingRecorded
    // warning rather than being blocked.
    EXPECT_EQ(buttons(), (ButtonState{true, false, false, true}));
    // The capture device runs at the high-quality rate from the start, for the meter only.
    EXPECT_EQ(capture->rate, 24000);
    // The meter follows live capture even before Record, while the time label only counts recorded
    // time and stays at zero.
    capture->pushTone(0.2);
    advance(RecordWindow::kTimerMs);
    EXPECT_GT(window->levelMeter->value(), 10);
    EXPECT_EQ(window->timeLabel->text(), "0:00.000");

    // A second recorder opened in the same millisecond has files of its own.
    {
        // The second window gets devices with their own default state, not the fixture's shared
        // state. This factory is left in place, which the rest of the test tolerates because the
        // first window already has its devices.
        voicemailAudioDevices() = [] {
            return voice::AudioDevices{std::make_unique<PushCapture>(), std::make_unique<PullPlayback>()};
        };
        // The second window is created on the stack and is destroyed at the end of this block, in
        // what the test treats as the same millisecond. Its file names must therefore differ by
        // more than the tick.
        RecordWindow second(*ctx);
        EXPECT_NE(second.draft().highFile(), window->draft().highFile());
        EXPECT_NE(second.draft().lowFile(), window->draft().lowFile());
    }

    // Recording writes the files; closing the window deletes them.
    recordTone(1.0);
    EXPECT_TRUE(QFile::exists(workingFile("msghi", tick)));
    EXPECT_TRUE(QFile::exists(workingFile("msglo", tick)));
    // Exit only schedules deletion. Flushing DeferredDelete events runs it, after which the
    // QPointer is null and both working files are gone.
    window->exitButton->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(QFile::exists(workingFile("msghi", tick)));
    EXPECT_FALSE(QFile::exists(workingFile("msglo", tick)));
}

TEST_F(RecordWindowTest, RecordStopPlayAndTheLimitCountedFromTheStartOfRecording) {
    open();
    // The device ran for a while before Record: that time does not count.
    capture->pushTone(30);
    window->recordButton->click();
    // While recording, only Stop is enabled; Send is disabled too.
    EXPECT_EQ(buttons(), (ButtonState{false, true, false, false}));
    capture->pushTone(1.5);
    advance(RecordWindow::kTimerMs);
    // Only the 1.5 s pushed after Record count, not the 30 s before, so the label reads
    // "0:01.500".
    EXPECT_EQ(window->timeLabel->text(), "0:01.500");

    // Four minutes after Record the recording ends by itself, as with Stop.
    capture->pushTone(240);
    // The automatic stop is handled through the event loop, so events are processed before the
    // state is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->recorder().recording());
    EXPECT_EQ(buttons(), (ButtonState{true, false, true, true}));
    EXPECT_EQ(window->positionSlider->maximum(), 240000);
    EXPECT_TRUE(window->positionSlider->isEnabled());
    EXPECT_EQ(window->timeLabel->text(), "4:00.000");
    // ... and says so: the user may still be speaking.
    EXPECT_TRUE(waitFor([&] {
        return dialogs.texts() == QStringList{QString::fromLatin1(RecordWindow::kLimitReachedText)};
    }));

    // Play from the start; the slider and the time follow the playback.
    window->playButton->click();
    // While playing, Stop and Send are enabled and Record and Play are disabled.
    EXPECT_EQ(buttons(), (ButtonState{false, true, false, true}));
    // Playback opens at the same 24000 Hz rate the capture used.
    EXPECT_EQ(playback->rate, 24000);
    playback->pull(2.0);
    advance(RecordWindow::kTimerMs);
    EXPECT_EQ(window->positionSlider->value(), 2000);
    EXPECT_EQ(window->timeLabel->text(), "0:02.000");
    // Dragging shows the dragged time and holds the slider; letting go plays on from there.
    window->positionSlider->setSliderDown(true);
    window->positionSlider->setSliderPosition(60000);
    EXPECT_EQ(window->timeLabel->text(), "1:00.000");
    playback->pull(0.5);
    advance(RecordWindow::kTimerMs);
    EXPECT_EQ(window->positionSlider->value(), 60000);
    // Releasing the slider seeks the player to 60000. One more second pulled then shows 61000.
    window->positionSlider->setSliderDown(false);
    EXPECT_EQ(window->player().positionMs(), 60000);
    playback->pull(1.0);
    advance(RecordWindow::kTimerMs);
    EXPECT_EQ(window->positionSlider->value(), 61000);
    window->stopButton->click();
    EXPECT_EQ(buttons(), (ButtonState{true, false, true, true}));

    // A short recording replaces the long one and plays to its end.
    recordTone(1.0);
    EXPECT_EQ(window->positionSlider->maximum(), 1000);
    window->playButton->click();
    playback->pull(2.0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->player().playing());
    EXPECT_EQ(buttons(), (ButtonState{true, false, true, true}));
    // The played samples are checked to be mostly the 440 Hz tone at the 24000 Hz rate, which
    // shows the sound that was played back was the recording.
    EXPECT_GT(korvex::voice::test::toneShare(playback->played, 24000, 440), 0.5);
}

// The microphone in use goes away: the window says what happened, a take that got no sound leaves the
// previous one as it was, and a failing device ends the take with what it has and starts afresh at the next
// "Record".
TEST_F(RecordWindowTest, AMicrophoneThatGoesAwayKeepsThePreviousTakeAndSaysSo) {
    open();
    recordTone(1.0);
    const QString high = window->draft().highFile();
    QFile taken(high);
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    // The bytes of the 1 s take are kept so they can be compared after the empty take below. The
    // size check makes sure there is real audio to compare.
    const QByteArray take = taken.readAll();
    taken.close();
    ASSERT_GT(take.size(), 1000);
    EXPECT_TRUE(window->statusLabel->text().isEmpty());

    // The sound server moved the capture to the new default device.
    ASSERT_TRUE(capture->onDeviceChange);
    capture->onDeviceChange("Built-in Microphone");
    QCoreApplication::processEvents();
    EXPECT_EQ(window->statusLabel->text(), "The microphone is now \"Built-in Microphone\".");

    // A take the microphone gives nothing to.
    dialogs.shown.clear();
    // Record and Stop are clicked with no samples pushed in between, so the take is empty. The
    // warning appends that the previous recording is kept, and the file bytes, the 1000 ms slider
    // maximum and the buttons all stay as they were.
    window->recordButton->click();
    window->stopButton->click();
    QCoreApplication::processEvents();
    const QString said = QString::fromLatin1(kNothingRecordedText) + " The previous recording is kept.";
    EXPECT_EQ(dialogs.texts(), QStringList{said});
    EXPECT_EQ(window->statusLabel->text(), said);
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), take);
    taken.close();
    EXPECT_EQ(window->positionSlider->maximum(), 1000);
    EXPECT_EQ(buttons(), (ButtonState{true, false, true, true}));

    // The device fails half a second into a take: that half second is the take, and the next "Record"
    // starts the device again.
    dialogs.shown.clear();
    window->recordButton->click();
    capture->pushTone(0.5);
    // The start count is taken before the error. The next recordTone must raise it by exactly one,
    // which shows the failed device is started again.
    const int starts = capture->starts;
    ASSERT_TRUE(capture->onError);
    capture->onError("the sound server went away");
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->recorder().recording());
    EXPECT_EQ(dialogs.texts(), QStringList{"The microphone cannot record: the sound server went away"});
    // The 0.5 s captured before the error becomes the take, so the slider maximum is 500.
    EXPECT_EQ(window->positionSlider->maximum(), 500);
    EXPECT_EQ(buttons(), (ButtonState{true, false, true, true}));
    recordTone(0.25);
    EXPECT_EQ(capture->starts, starts + 1);
    EXPECT_EQ(window->positionSlider->maximum(), 250);
}

TEST_F(RecordWindowTest, SendWarnsInOrderThenQueuesTheLowQualityPackage) {
    startContextForServer();
    open();
    // Low quality is chosen, yet the missing high file below still blocks sending: the
    // high-quality working file is needed either way.
    window->lowQualityBox->setChecked(true);
    // Four Send clicks each trip the next check in order: nothing recorded, no recipient, blank
    // subject, and high file moved away. Each click adds one warning.
    window->sendButton->click();
    recordTone(2.0);
    window->sendButton->click();
    window->recipientsBox->setPlainText("alice, bob smith");
    window->subjectEdit->setText("   ");
    window->sendButton->click();
    // The blank-subject warning also puts focus on the subject field.
    EXPECT_EQ(window->focusWidget(), window->subjectEdit);
    window->subjectEdit->setText("Hello there");
    QFile::rename(window->draft().highFile(), window->draft().highFile() + ".away");
    window->sendButton->click();
    EXPECT_EQ(
        dialogs.texts(),
        (QStringList{"There seems to be a problem with the recording. Please try again.",
                     "Please select at least one recipient.", "Please enter a subject for this message.",
                     "Please record a voicemail message."}));
    EXPECT_TRUE(window->isVisible()); // the warnings leave the window and its recording
    EXPECT_EQ(voicemailUpload(), nullptr);

    QFile::rename(window->draft().highFile() + ".away", window->draft().highFile());
    // Without a connection nothing is offered and the window keeps its recording.
    window->sendButton->click();
    // The fifth dialog, the first after the four warnings, is the not-connected text. Nothing is
    // queued and the window stays open.
    EXPECT_EQ(dialogs.texts().value(4), session::kNotSentNotConnected);
    EXPECT_EQ(voicemailUpload(), nullptr);
    ASSERT_FALSE(window.isNull());
    dialogs.shown.clear();
    // Logged on, the package goes out as an offer to the voicemail store.
    logOn("alice");
    window->show();
    // The low file is read before Send, because a successful send removes the working files along
    // with the window.
    QFile lowFile(window->draft().lowFile());
    ASSERT_TRUE(lowFile.open(QIODevice::ReadOnly));
    const QByteArray low = lowFile.readAll();
    ASSERT_FALSE(low.isEmpty());
    // A successful send shows no dialog and schedules the window's deletion, which the flush of
    // DeferredDelete events then carries out.
    window->sendButton->click();
    ASSERT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" / ").toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());

    const transfer::Transfer* upload = voicemailUpload();
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->fromUser, "alice");
    EXPECT_TRUE(QFileInfo(upload->localFile).fileName().startsWith("vm~alice~"));
    EXPECT_EQ(QFileInfo(upload->localFile).absolutePath(),
              QFileInfo(home.filePath("Data/Temp")).absoluteFilePath());
    QString why;
    const auto header = formats::readVoicemailPackage(upload->localFile, &why);
    ASSERT_TRUE(header) << why.toStdString();
    EXPECT_EQ(header->sender, "alice");
    EXPECT_EQ(header->subject, "Hello there");
    // The recipients text "alice, bob smith" is split at commas with the blanks around each name
    // trimmed.
    EXPECT_EQ(header->recipients, (QList<QByteArray>{"alice", "bob smith"}));
    EXPECT_EQ(header->lengthSeconds, 2);
    // With low quality chosen, the high part has size 0 and only the low part is packed.
    EXPECT_EQ(header->highSize, 0); // low quality only
    EXPECT_EQ(header->lowSize, low.size());
    QFile package(upload->localFile);
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    const QByteArray bytes = package.readAll();
    EXPECT_EQ(bytes.size(), header->packageSize());
    // The low part runs to the end of the package and is byte-for-byte the low working file.
    EXPECT_EQ(bytes.mid(header->lowOffset()), low);
    const auto wave = voice::parseWaveFileInfo(bytes.mid(header->lowOffset()), &why);
    ASSERT_TRUE(wave) << why.toStdString();
    EXPECT_EQ(wave->format.formatTag, voice::kWaveFormatGsm610);
    // The offer goes to the server asynchronously. Its fields 1 to 4 are the sender,
    // "(voicemail)", the package file name and the package size in bytes.
    ASSERT_TRUE(waitFor([&] { return !received("RequestSend").isEmpty(); }));
    const net::ParsedCommand offer = received("RequestSend").first();
    EXPECT_EQ(offer.field(1), "alice");
    EXPECT_EQ(offer.field(2), "(voicemail)");
    EXPECT_EQ(offer.field(3), QFileInfo(upload->localFile).fileName().toLatin1());
    EXPECT_EQ(offer.field(4), QByteArray::number(bytes.size()));
    // The working files went with the window.
    EXPECT_TRUE(QDir(home.filePath("Data")).entryList({"msg*.wav"}, QDir::Files).isEmpty());
}

TEST_F(RecordWindowTest, HighQualityAndAllUsersForTheStaffAccounts) {
    startContextForServer();
    logOn("SysAdmin");
    // Logged on with a staff nickname, the all-users box shows. reply=true gives the reply title
    // and adds "Re: " before the subject.
    open("bob", "Meeting", true);
    EXPECT_EQ(window->windowTitle(), "Reply to Voicemail");
    EXPECT_EQ(window->subjectEdit->text(), "Re: Meeting");
    EXPECT_EQ(window->recipientsBox->toPlainText(), "bob");
    EXPECT_TRUE(window->allUsersBox->isVisible());
    EXPECT_FALSE(window->allUsersBox->isChecked());
    EXPECT_FALSE(window->lowQualityBox->isChecked()); // a high-speed connection
    window->allUsersBox->setChecked(true);
    recordTone(1.2);
    window->sendButton->click();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" / ").toStdString();
    const transfer::Transfer* upload = voicemailUpload();
    ASSERT_NE(upload, nullptr);
    const auto header = formats::readVoicemailPackage(upload->localFile, nullptr);
    ASSERT_TRUE(header);
    // Choosing all users replaces the box's recipient with the single entry "(all)".
    EXPECT_EQ(header->recipients, (QList<QByteArray>{"(all)"}));
    EXPECT_EQ(header->subject, "Re: Meeting");
    // 1.2 s gives 1, so the fraction is not rounded up. The high part keeps the full 1200 ms.
    EXPECT_EQ(header->lengthSeconds, 1);
    EXPECT_GT(header->lowSize, 0);
    EXPECT_GT(header->highSize, header->lowSize);
    QFile package(upload->localFile);
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    const QByteArray bytes = package.readAll();
    const auto wave = voice::parseWaveFileInfo(bytes.mid(header->highOffset()), nullptr);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->format.formatTag, voice::kWaveFormatMpegLayer3);
    EXPECT_EQ(wave->durationMs, 1200);
}

TEST_F(RecordWindowTest, TheChooserListsBothContactTablesWithTheBoxsNamesChecked) {
    auto& list = contacts::ContactList::of(*ctx);
    list.onlineUsers.append({{"Name", "carol"}});
    list.onlineUsers.append({{"Name", "Bob Smith"}});
    list.offlineContacts.append({{"Name", "alice"}});
    list.offlineContacts.append({{"Name", "dave"}});
    // The box's names match the chooser without regard to case, and with the quotes removed: "bob
    // smith" checks "Bob Smith" and "\"carol\"" checks "carol".
    open("bob smith, \"carol\"");
    SelectRecipientsDialog* dialog = window->chooseRecipients();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Select Recipients");
    QStringList shown;
    QList<bool> checked;
    for (QCheckBox* box : dialog->nameBoxes) {
        shown << box->text();
        checked << box->isChecked();
    }
    EXPECT_EQ(shown, (QStringList{"alice", "Bob Smith", "carol", "dave"}));
    EXPECT_EQ(checked, (QList<bool>{false, true, true, false}));
    dialog->invertButton->click();
    // Invert flips every box, leaving only the two names that were unchecked before.
    EXPECT_EQ(dialog->checkedNames(), (QList<QByteArray>{"alice", "dave"}));
    dialog->selectAllButton->click();
    EXPECT_EQ(dialog->checkedNames().size(), 4);
    dialog->clearButton->click();
    EXPECT_TRUE(dialog->checkedNames().isEmpty());

    // Cancel leaves the box; OK writes the checked names.
    dialog->nameBoxes[0]->setChecked(true);
    dialog->cancelButton->click();
    EXPECT_EQ(window->recipientsBox->toPlainText(), "bob smith, \"carol\"");
    // The cancelled dialog is deleted by flushing deferred deletes before a new chooser is opened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dialog = window->chooseRecipients();
    dialog->nameBoxes[0]->setChecked(true);
    dialog->nameBoxes[3]->setChecked(true);
    dialog->nameBoxes[2]->setChecked(false);
    dialog->okButton->click();
    // With alice and dave checked, carol unchecked and Bob Smith still checked from the box, OK
    // writes the chooser's own spelling in list order, joined by ", ".
    EXPECT_EQ(window->recipientsBox->toPlainText(), "alice, Bob Smith, dave");
}

} // namespace
