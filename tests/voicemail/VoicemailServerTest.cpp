// A voicemail from end to end through the real reference server and the test sound server: alice records the
// sound server's 440 Hz tone and sends it to bobby while he is offline; the server is restarted; bobby logs
// on with the whole client, is told, downloads the message, hears the tone and deletes it.
#include "../contacts/ContactsFixture.h"
#include "../voice/CodecFiles.h"
#include "../voice/TestDevices.h"
#include "formats/VoicemailPackage.h"
#include "support/ServerFixture.h"
#include "support/TestClient.h"
#include "transfer/TransferQueue.h"
#include "transfer/Transfers.h"
#include "voice/RoomVoice.h"
#include "voice/VoicemailRecorder.h"
#include "voicemail/ListenWindow.h"
#include "voicemail/SentVoicemail.h"
#include "voicemail/Voicemail.h"
#include "voicemail/VoicemailDownloads.h"
#include "voicemail/VoicemailModels.h"
#include "voicemail/VoicemailWindow.h"

using korvex::testing::ServerFixture;
using korvex::testing::TestClient;
using namespace korvex::voicemail;

namespace {

class VoicemailServerTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        installCodecFiles(home);
        transfer::installTransfers(*ctx);
        installVoicemail(*ctx);
        service.start();
        for (const char* n : {"alice", "bobby"})
            service.addUser(n);
        service.addContact("bobby", "alice");
        startContext("localhost\r\n127.0.0.1\r\n" + QByteArray::number(service.port()) + "\r\n");
    }
    void TearDown() override {
        contacts::ui().openWindow = nullptr;
        contacts::ui().voicemailCount = nullptr;
        voice::roomAudioDevices() = nullptr;
        ContactsTest::TearDown();
        service.stop();
    }
    ServerFixture service;
    QTemporaryDir aliceHome;
};

TEST_F(VoicemailServerTest, AliceRecordsBobbyHearsItAfterARestart) {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP()
            << "no sound server (PULSE_SERVER unset: scripts/services/pulseaudio.sh did not start one)";

    // ---- alice: the recorder on the sound server's microphone, her transfer queue on her connection.
    auto alice = service.loggedOn("alice");
    ASSERT_TRUE(alice);
    voice::VoicemailRecorder recorder(home.path() + "/",
                                      voice::createSoundServerCapture(voice::RoomVoice::kCaptureBufferMs));
    QString error;
    ASSERT_TRUE(recorder.setFormats("MP3_56_24000S", "GSM1", &error)) << error.toStdString();
    ASSERT_TRUE(recorder.startMonitoring(&error)) << error.toStdString();
    const QString high = aliceHome.filePath("msghi1.wav"), low = aliceHome.filePath("msglo1.wav");
    ASSERT_TRUE(recorder.startRecording(high, low, &error)) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return recorder.recordedMs() >= 3000; }, 10000));
    const qint64 recordedMs = recorder.recordedMs();
    recorder.stop();

    formats::VoicemailPackageHeader header;
    header.sender = "alice";
    header.subject = "a tone for you";
    header.lengthSeconds = qint32(recordedMs / 1000);
    header.recipients = formats::splitRecipients("bobby");
    const QString package =
        formats::voicemailPackagePath(aliceHome.path(), "alice", QDateTime::currentDateTime());
    ASSERT_TRUE(formats::writeVoicemailPackage(package, header, low, high, &error)) << error.toStdString();

    transfer::TransferLink link;
    link.send = [&](const QByteArray& text) { alice->send(text); };
    link.ownNick = [] { return QByteArray("alice"); };
    link.appDir = [&] { return aliceHome.path() + "/"; };
    transfer::TransferQueue aliceQueue(link);
    QString uploaded;
    QObject::connect(&aliceQueue, &transfer::TransferQueue::voicemailUploaded,
                     [&](quint64, const QString& file) { uploaded = file; });
    ASSERT_EQ(aliceQueue.queueFile(package, transfer::kVoicemailParty),
              transfer::TransferQueue::QueueOutcome::Queued);
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& c : alice->takeAll("AcceptSend"))
                aliceQueue.fileAccepted(c.field(2), c.field(3));
            for (const auto& c : alice->takeAll("GotChunk"))
                aliceQueue.chunkAcknowledged(c.field(2), c.field(3), c.field(6));
            for (const auto& c : alice->takeAll("StopSend"))
                aliceQueue.transferStopped(c.field(1), c.field(2), c.field(3));
            return !uploaded.isEmpty();
        },
        20000));
    VoicemailStore aliceStore;
    ASSERT_TRUE(aliceStore.open(aliceHome.path() + "/", "alice", &error)) << error.toStdString();
    ASSERT_TRUE(recordSentVoicemail(aliceStore, uploaded, QDateTime::currentDateTime(), &error))
        << error.toStdString();
    const QList<int> sent = aliceStore.sentRecords(SentOrder::Date);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(aliceStore.sentItem(sent[0]).toUser, "bobby");
    EXPECT_EQ(aliceStore.sentItem(sent[0]).subject, "a tone for you");
    alice.reset();

    // ---- the server restarts: the message waits in its store.
    service.restart();

    // ---- bobby: the whole client, playing on the sound server.
    ctx->settings.highSpeed = true; // the high-quality part
    auto tap = std::make_shared<voice::test::Recording>();
    voice::roomAudioDevices() = [tap] {
        return voice::AudioDevices{
            voice::createNullCapture(),
            std::make_unique<voice::test::RecordingPlayback>(
                voice::createSoundServerPlayback(voice::RoomVoice::kPlaybackBufferMs), tap)};
    };
    ContactListWindow* m = logOn("bobby");
    ASSERT_TRUE(m);
    VoicemailSession& vs = voicemailSession(*ctx);
    ASSERT_TRUE(waitFor([&] { return vs.list.count() == 1; }));
    EXPECT_EQ(contacts::ui().voicemailCount(), 1); // the indicator blinks
    const ServerMessage listed = vs.list.rows()[0];
    EXPECT_EQ(listed.sender, "alice");
    EXPECT_EQ(listed.subject, "a tone for you");
    EXPECT_EQ(listed.lowSize, QFileInfo(low).size());
    EXPECT_EQ(listed.highSize, QFileInfo(high).size());

    VoicemailWindow& w = vs.voicemailWindow();
    w.show();
    w.serverView->setCurrentIndex(w.serverModel->index(0, 0));
    w.downloadSelected(true); // a double click: listen as soon as it is here
    advance(VoicemailDownloads::kTimerMs);
    ASSERT_TRUE(waitFor([&] { return w.listenWindows.contains(QString::number(listed.n)); }, 20000));
    // Downloaded, entered, deleted on the server, gone from the list.
    ASSERT_TRUE(waitFor([&] { return vs.list.count() == 0; }));
    const auto rec = vs.store.findInbox(listed.n);
    ASSERT_TRUE(rec);
    const InboxEntry e = vs.store.inboxEntry(*rec);
    EXPECT_EQ(e.highSize, listed.highSize);
    QFile downloaded(storedAudioPath(vs.store.inboxFolder(), e.highFile));
    QFile original(high);
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), original.readAll());

    ListenWindow* listen = w.listenWindows.value(QString::number(listed.n));
    // The window's position timer runs on the test's clock; the sound server plays in real time.
    ASSERT_TRUE(waitFor(
        [&] {
            advance(50);
            return !listen->playing() && listen->playButton->isEnabled();
        },
        20000));
    const auto played = tap->samples();
    ASSERT_GT(played.size(), std::size_t(tap->rate) * 2);
    // Skip the first tenth (the recording's start); the rest is the sound server's tone.
    const std::vector<std::int16_t> steady(played.begin() + played.size() / 10, played.end());
    EXPECT_GT(voice::test::toneShareOfSound(steady, tap->rate, 440), 0.5);

    // Deleted from the listen window: the entry and its audio go.
    dialogs.answers = {true};
    listen->deleteButton->click();
    EXPECT_FALSE(vs.store.findInbox(listed.n));
    EXPECT_FALSE(downloaded.exists());
}

} // namespace
