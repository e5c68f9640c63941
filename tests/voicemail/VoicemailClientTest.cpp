// The voicemail list, the download queue into the inbox, the sent items and the voicemail window, with the
// contact, transfer and voicemail layers installed on a client context logged on to a protocol-level peer.
#include "../contacts/ContactsFixture.h"
#include "formats/VoicemailPackage.h"
#include "transfer/TransferQueue.h"
#include "transfer/Transfers.h"
#include "voice/RoomVoice.h"
#include "voicemail/ListenWindow.h"
#include "voicemail/RecordWindow.h"
#include "voicemail/SentVoicemail.h"
#include "voicemail/Voicemail.h"
#include "voicemail/VoicemailDownloads.h"
#include "voicemail/VoicemailModels.h"
#include "voicemail/VoicemailWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace korvex::voicemail;

TEST(VoicemailDates, DayNumbersAsTheServerWritesThem) {
    // The text is a day count from day 0, and its fraction is the time of day: .5 gives 12:00 and
    // .25 gives 06:00. Unparsable or out-of-range text falls back to day 0 at midnight.
    const struct {
        QByteArray text;
        QDateTime when;
    } cases[] = {
        {"0", QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {"46000.5", QDateTime(QDate(2025, 12, 9), QTime(12, 0))},
        {"46000.25", QDateTime(QDate(2025, 12, 9), QTime(6, 0))},
        {"not a number", QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {"1e300", QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dateFromDayNumber(c.text), c.when) << c.text.constData();
    const QDateTime t(QDate(2026, 12, 12), QTime(22, 30, 15));
    // Converting to a day number and back keeps the time to the second.
    EXPECT_EQ(dateFromDayNumber(dayNumberFromDate(t)), t);
}

TEST(VoicemailListStatus, TextFollowsTheLocalStateThenTheInbox) {
    // The predicate says whether the inbox holds the given message number.
    ServerMessage m;
    m.n = 4;
    auto none = [](qint32) { return false; };
    auto has4 = [](qint32 n) { return n == 4; };
    // With status 0 and no local state, the text is "*New".
    EXPECT_EQ(VoicemailList::statusText(m, none), "*New");
    m.status = 1;
    // With status 1 the text is blank unless the inbox has the message, which gives "Downloaded".
    // A local Queued or Downloading state overrides both.
    EXPECT_EQ(VoicemailList::statusText(m, none), "");
    EXPECT_EQ(VoicemailList::statusText(m, has4), "Downloaded");
    m.local = LocalStatus::Queued;
    EXPECT_EQ(VoicemailList::statusText(m, has4), "Queued for download");
    m.local = LocalStatus::Downloading;
    EXPECT_EQ(VoicemailList::statusText(m, has4), "Downloading");
}

TEST(VoicemailFiles, NumbersOnlyFromWellFormedNames) {
    // Only "vmlo_" or "vmhi_", in any case, followed by a positive number and ".wav" is accepted.
    // Zero, empty, negative, other prefixes, numbers too large, paths and extra extensions all
    // give no number.
    EXPECT_EQ(VoicemailDownloads::messageNumber("vmlo_12.wav"), 12);
    EXPECT_EQ(VoicemailDownloads::messageNumber("VMHI_7.WAV"), 7);
    for (const QByteArray bad : {"vmlo_0.wav", "vmlo_.wav", "vmlo_-3.wav", "vmxx_3.wav",
                                 "vmlo_99999999999.wav", "../vmlo_3.wav", "vmlo_3.wav.exe"})
        EXPECT_FALSE(VoicemailDownloads::messageNumber(bad)) << bad.constData();
    // Backslashes in the stored name become path separators under the inbox root. Parent
    // references, absolute paths and the empty name all give an empty path.
    EXPECT_EQ(storedAudioPath("/in", "20261212\\vmlo_3.wav"), "/in/20261212/vmlo_3.wav");
    EXPECT_EQ(storedAudioPath("/in", "..\\..\\etc\\passwd"), "");
    EXPECT_EQ(storedAudioPath("/in", "/etc/passwd"), "");
    EXPECT_EQ(storedAudioPath("/in", ""), "");
}

namespace {

class VoicemailClientTest : public ContactsTest {
protected:
    // Room voice gets null devices, and every alert raised on the context is logged with its kind.
    // The test fails early if the logon does not open the voicemail store.
    void SetUp() override {
        ContactsTest::SetUp();
        voice::roomAudioDevices() = [] {
            return voice::AudioDevices{voice::createNullCapture(), voice::createNullPlayback()};
        };
        transfer::installTransfers(*ctx);
        installVoicemail(*ctx);
        QObject::connect(ctx.get(), &session::ClientContext::alertRequested, ctx.get(),
                         [this](int which, const QString& text) { alerts << qMakePair(which, text); });
        main = connect();
        ASSERT_TRUE(main);
        ASSERT_TRUE(vm().store.isOpen());
    }
    // The shared UI hooks and the room device factory are reset so that the next test does not
    // start with this test's settings.
    void TearDown() override {
        contacts::ui().openWindow = nullptr;
        contacts::ui().voicemailCount = nullptr;
        voice::roomAudioDevices() = nullptr;
        ContactsTest::TearDown();
    }
    VoicemailSession& vm() { return voicemailSession(*ctx); }
    // Fields in order are: number, sender, day number, subject, low size, high size, length "125"
    // in seconds, heard status, an unused "0", and the notice flag. Only notice "1" asks for an
    // immediate alert.
    void list(qint32 n, const QByteArray& sender, qint32 low, qint32 high, const QByteArray& notice = "0") {
        feed("RGetVoiceMail", {QByteArray::number(n), sender, "46000.5", "subject " + QByteArray::number(n),
                               QByteArray::number(low), QByteArray::number(high), "125", "0", "0", notice});
    }
    // Waits until the client asked for the first chunk of a voicemail part and returns its name.
    QByteArray requested() {
        // Advances one download tick and waits for a new start request. Returns the requested part
        // name, or empty if none came.
        const int before = int(starts().size());
        advance(VoicemailDownloads::kTimerMs);
        if (!waitFor([&] { return starts().size() > before; })) return {};
        return starts().last().field(3);
    }
    // The acknowledgements of 0 bytes: each asks the server to start sending a part.
    QList<net::ParsedCommand> starts() {
        QList<net::ParsedCommand> out;
        for (const auto& c : received("GotChunk"))
            if (c.field(6) == "0") out << c;
        return out;
    }
    // What the client asked the server to delete, once the commands in flight have arrived.
    QList<QByteArray> deletedAfterAWhile(qsizetype expected) {
        // Waits up to 1000 ms and returns whatever arrived even if fewer, so the test can also
        // confirm that no delete was sent.
        waitFor([&] { return deletedNumbers().size() >= expected; }, 1000);
        return deletedNumbers();
    }
    // The server's chunks of one part, all at once.
    void serve(const QByteArray& name, const QByteArray& bytes) {
        // The whole part is sent in one SendFile: total size, offset 0, chunk length, and the
        // escaped bytes.
        feed("SendFile", {"(voicemail)", "alice", name, QByteArray::number(bytes.size()), "0",
                          QByteArray::number(bytes.size()), "0", net::escapeChunk(bytes)});
    }
    QList<QByteArray> deletedNumbers() {
        QList<QByteArray> out;
        for (const auto& c : received("DeleteVoiceMail"))
            out << c.field(2);
        return out;
    }
    // Downloads are filed under a folder named for the current day as yyyyMMdd.
    QString today() const { return QDate::currentDate().toString("yyyyMMdd"); }

    ContactListWindow* main = nullptr;
    QList<QPair<int, QString>> alerts;
};

TEST_F(VoicemailClientTest, ListRepliesNoticeAndIndicatorCount) {
    list(5, "bobby", 10, 20, "1");
    // The repeat replaces the row's values (low size 11) without adding a row. Only the first
    // listing carried a notice, so there is a single alert.
    list(5, "bobby", 11, 21); // the same message again (a refresh): one row with the new values, told once
    ASSERT_EQ(vm().list.count(), 1);
    EXPECT_EQ(vm().list.rows()[0].lowSize, 11);
    EXPECT_EQ(contacts::ui().voicemailCount(), 1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].first, session::kVoicemailAlert);
    EXPECT_EQ(alerts[0].second, "bobby has just sent you a voicemail\r\rSubject: \"subject 5\"");
    // Message number 0 is not listed, and deleting an unknown number changes nothing.
    feed("RGetVoiceMail", {"0", "bobby", "0", "x", "1", "1", "1", "0", "0", "0"}); // no number: not listed
    feed("RDeleteVoiceMail", {"alice", "99"});                                     // unknown: nothing happens
    EXPECT_EQ(vm().list.count(), 1);
    feed("RDeleteVoiceMail", {"alice", "5"});
    EXPECT_EQ(vm().list.count(), 0);
}

TEST_F(VoicemailClientTest, MessagesWaitingAtLogonAreToldInOneAlert) {
    // The logon's list reply: one frame, two unheard messages and a heard one.
    auto listReply = [&](const QList<QList<QByteArray>>& rows) {
        QByteArray text;
        for (const auto& r : rows)
            text += net::makeCommand("RGetVoiceMail",
                                     {r[0], r[1], "46000.5", "s", "10", "20", "5", r[2], "0", "0"});
        // All rows arrive as separate commands inside one frame, as the logon list reply does.
        ctx->connection.onFrame(net::encodeCommandRaw(text));
        QCoreApplication::processEvents();
    };
    listReply({{"1", "bobby", "0"}, {"2", "carol", "0"}, {"3", "dave", "1"}});
    // The two unheard messages give a single "2 new voicemails" alert; the heard one is not
    // counted.
    EXPECT_EQ(alerts, (QList<QPair<int, QString>>{{session::kVoicemailAlert, "2 new voicemails"}}));
    // A refresh lists them again: nothing new to tell.
    listReply({{"1", "bobby", "0"}, {"2", "carol", "0"}, {"3", "dave", "1"}});
    EXPECT_EQ(alerts.size(), 1);
    // One that arrives while online has its own alert, and is not counted again later.
    list(4, "erin", 1, 1, "1");
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts[1].second.startsWith("erin has just sent you a voicemail"));
    listReply({{"1", "bobby", "0"}, {"4", "erin", "0"}, {"5", "frank", "0"}});
    ASSERT_EQ(alerts.size(), 3);
    // The message from erin was already told when it arrived and bobby at logon, so only frank is
    // new, and the alert is singular.
    EXPECT_EQ(alerts[2].second, "1 new voicemail");
}

TEST_F(VoicemailClientTest, ADownloadShowsInTheInboxAtOnce) {
    list(5, "bobby", 10, 20);
    VoicemailWindow& w = vm().voicemailWindow();
    w.show();
    w.pages->setCurrentIndex(1);
    ASSERT_EQ(w.inboxModel->rowCount(), 0);
    w.serverView->setCurrentIndex(w.serverModel->index(0, 0));
    w.downloadButton->click();
    const QByteArray name = requested();
    ASSERT_FALSE(name.isEmpty());
    // The part's size follows its prefix, so the reply fits whichever quality the client asked
    // for.
    serve(name, QByteArray(name.startsWith("vmlo") ? 10 : 20, 'x'));
    ASSERT_TRUE(vm().store.findInbox(5));
    ASSERT_EQ(w.inboxModel->rowCount(), 1);
    EXPECT_EQ(w.inboxModel->index(0, 0).data().toString(), "bobby");
}

TEST_F(VoicemailClientTest, AReplyToAReplyKeepsOneRe) {
    // "Re: " is added only when the subject does not already start with it, in any case and with
    // or without the space.
    for (const auto& [subject, reply] : {std::pair<QByteArray, QString>{"hello", "Re: hello"},
                                         {"Re: hello", "Re: hello"},
                                         {"RE:hello", "RE:hello"}}) {
        InboxEntry e;
        e.n = 9;
        e.sender = "bobby";
        e.subject = subject;
        e.lowFile = "20200101\\vmlo_9.wav";
        // The audio file must exist, or listening reports it missing instead of opening a window.
        // See MissingAudioIsReported.
        writeAppFile("Data/mail/alice/inbox/20200101/vmlo_9.wav", "RIFF");
        QString error;
        ASSERT_TRUE(vm().store.addInbox(e, &error)) << error.toStdString();
        VoicemailWindow& w = vm().voicemailWindow();
        w.reloadTables();
        w.inboxView->setCurrentIndex(w.inboxModel->index(0, 0));
        w.listenInbox();
        ListenWindow* listen = w.listenWindows.value("9");
        ASSERT_TRUE(listen) << subject.constData();
        listen->replyButton->click();
        RecordWindow* recorder = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* r = qobject_cast<RecordWindow*>(top); r && r->isVisible()) recorder = r;
        ASSERT_TRUE(recorder) << subject.constData();
        EXPECT_EQ(recorder->windowTitle(), "Reply to Voicemail");
        EXPECT_EQ(recorder->subjectEdit->text(), reply);
        EXPECT_EQ(recorder->recipientsBox->toPlainText(), "bobby");
        delete recorder;
        delete listen;
        // The entry is removed at the end of each pass so that the next pass again finds its
        // message at row 0.
        vm().store.removeInbox(*vm().store.findInbox(9), false, &error);
    }
}

TEST_F(VoicemailClientTest, DownloadsOneAtATimeIntoTheInboxThenDeletesOnTheServer) {
    ctx->settings.highSpeed = true; // high quality unless only the low part exists
    list(5, "bobby", 10, 20);
    list(6, "carol", 8, 0);
    // Message 5 is both the current one and among the selected, yet it is fetched once. Two starts
    // in all follow.
    vm().downloads->request(5, {5, 6}, false);
    EXPECT_EQ(vm().list.find(5)->local, LocalStatus::Queued);
    EXPECT_EQ(requested(), "vmhi_5.wav");
    EXPECT_EQ(vm().list.find(5)->local, LocalStatus::Downloading);
    advance(VoicemailDownloads::kTimerMs * 4); // nothing else starts while one runs
    EXPECT_EQ(starts().size(), 1);

    serve("vmhi_5.wav", QByteArray(20, 'H'));
    EXPECT_EQ(readAppFile("Data/mail/alice/inbox/" + today() + "/vmhi_5.wav"), QByteArray(20, 'H'));
    const auto rec = vm().store.findInbox(5);
    ASSERT_TRUE(rec);
    const InboxEntry e = vm().store.inboxEntry(*rec);
    EXPECT_EQ(e.sender, "bobby");
    EXPECT_EQ(e.highSize, 20);
    EXPECT_EQ(e.highFile, today().toLatin1() + "\\vmhi_5.wav");
    EXPECT_EQ(e.lowSize, 0);
    EXPECT_TRUE(e.lowFile.isEmpty());
    EXPECT_EQ(e.lengthSeconds, 125);
    // The server is asked to delete a message only after its file is stored in the inbox.
    EXPECT_EQ(deletedAfterAWhile(1), QList<QByteArray>{"5"});

    // Only the low part exists: it is fetched even though high quality is wanted.
    EXPECT_EQ(requested(), "vmlo_6.wav");
    serve("vmlo_6.wav", QByteArray(8, 'L'));
    EXPECT_EQ(deletedAfterAWhile(2), (QList<QByteArray>{"5", "6"}));
    feed("RDeleteVoiceMail", {"alice", "5"});
    // Row 6 stays listed: a row is removed only when the server confirms the delete.
    EXPECT_EQ(vm().list.count(), 1);
}

TEST_F(VoicemailClientTest, LowQualityChoiceFollowsTheCheckBox) {
    list(5, "bobby", 10, 20);
    VoicemailWindow& w = vm().voicemailWindow();
    // The checked box makes the client fetch the low part.
    w.lowQualityBox->setChecked(true);
    vm().downloads->request(5, {}, false);
    EXPECT_EQ(requested(), "vmlo_5.wav");
}

// Esc and Ctrl+W put the window away as its close box does.
TEST_F(VoicemailClientTest, EscAndCtrlWCloseTheWindow) {
    VoicemailWindow& w = vm().voicemailWindow();
    for (const QKeyCombination key :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        // The key goes to the focused widget, as a real key press would, with the window itself as
        // a fallback.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
        QTest::keyClick(focus, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(w.isVisible()) << QKeySequence(key).toString().toStdString();
    }
}

TEST_F(VoicemailClientTest, QueueGoesOnWhenAMessageVanishesOrCannotBeStored) {
    ctx->settings.highSpeed = true;
    list(7, "bobby", 0, 5);
    list(8, "bobby", 0, 6);
    list(9, "bobby", 0, 7);
    vm().downloads->request(7, {8, 9}, false);
    EXPECT_EQ(requested(), "vmhi_7.wav");
    // Deleted from another place while it downloads: the file is not entered, the queue goes on.
    feed("RDeleteVoiceMail", {"alice", "7"});
    serve("vmhi_7.wav", QByteArray(5, 'x'));
    EXPECT_FALSE(vm().store.findInbox(7));
    EXPECT_TRUE(deletedAfterAWhile(1).isEmpty());
    EXPECT_EQ(requested(), "vmhi_8.wav");

    // The server ends the download: the message stays listed and the next one starts.
    feed("StopSend", {"(voicemail)", "alice", "vmhi_8.wav", "6", "0"});
    EXPECT_EQ(vm().list.find(8)->local, LocalStatus::None);
    EXPECT_EQ(requested(), "vmhi_9.wav");

    // The inbox cannot take it: the server's copy is kept.
    vm().store.close();
    serve("vmhi_9.wav", QByteArray(7, 'y'));
    EXPECT_TRUE(deletedAfterAWhile(1).isEmpty());
    EXPECT_EQ(vm().list.find(9)->local, LocalStatus::None);
}

TEST_F(VoicemailClientTest, ALostConnectionHoldsTheQueueUntilTheSessionIsBack) {
    ctx->settings.highSpeed = true;
    list(5, "bobby", 0, 20);
    list(6, "bobby", 0, 30);
    vm().downloads->request(5, {6}, false);
    EXPECT_EQ(requested(), "vmhi_5.wav");
    server.dropClients();
    ASSERT_TRUE(waitFor([&] { return !ctx->canSend(); }));
    EXPECT_EQ(vm().list.find(5)->local, LocalStatus::None); // its transfer ended with the connection
    advance(VoicemailDownloads::kTimerMs * 2);
    // No download is offered while the connection is down, so message 6 stays queued.
    EXPECT_EQ(vm().list.find(6)->local, LocalStatus::Queued); // no offer into a closed connection
    // The client logs on again by itself; the same user keeps his list, and the queue goes on.
    ASSERT_TRUE(waitFor(
        [&] {
            // Time is advanced a second at a time, for up to 15 s, until the client has logged on
            // again by itself.
            advance(1000);
            return ctx->canSend();
        },
        15000));
    EXPECT_EQ(vm().list.count(), 2);
    EXPECT_EQ(requested(), "vmhi_6.wav");
}

TEST_F(VoicemailClientTest, DeleteOnTheServerSendsCurrentThenEachSelectedInOneMessage) {
    for (qint32 n : {1, 2, 3, 4})
        list(n, "bobby", 1, 1);
    VoicemailWindow& w = vm().voicemailWindow();
    w.show();
    auto* sel = w.serverView->selectionModel();
    // Row 1 is current and rows 0 to 2 are selected. Deleting sends the current message first and
    // then each selected one, so message 2 appears twice.
    w.serverView->setCurrentIndex(w.serverModel->index(1, 0));
    sel->clearSelection();
    for (int row : {0, 1, 2})
        sel->select(w.serverModel->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The first confirmation is refused, which sends nothing. The second is accepted.
    dialogs.answers = {false, true};
    w.deleteServerButton->click();
    EXPECT_TRUE(deletedNumbers().isEmpty());
    w.deleteServerButton->click();
    EXPECT_TRUE(waitFor([&] { return deletedNumbers().size() == 4; }));
    EXPECT_EQ(deletedNumbers(), (QList<QByteArray>{"2", "1", "2", "3"}));
    EXPECT_EQ(dialogs.texts().last(), "Selected messages will be deleted from the server - are you sure?");
    EXPECT_EQ(vm().list.count(), 4); // rows go when the server confirms
}

TEST_F(VoicemailClientTest, DoubleClickDownloadsAndOpensTheListenWindowOnce) {
    ctx->settings.highSpeed = true;
    list(5, "bobby", 0, 20);
    VoicemailWindow& w = vm().voicemailWindow();
    w.show();
    w.serverView->setCurrentIndex(w.serverModel->index(0, 0));
    // true asks for the message to be opened once downloaded. Its listen window opens after the
    // part arrives, and the entry is marked listened to.
    w.downloadSelected(true);
    EXPECT_EQ(requested(), "vmhi_5.wav");
    serve("vmhi_5.wav", QByteArray(20, 'H')); // not a playable file: the listen window says so
    ASSERT_TRUE(waitFor([&] { return w.listenWindows.contains("5"); }));
    ListenWindow* first = w.listenWindows.value("5");
    EXPECT_EQ(first->windowTitle(), "Listen to Voicemail");
    EXPECT_EQ(first->partyLabel->text(), "From User:");
    // The 125 s length from the listing is shown as "02:05".
    EXPECT_EQ(first->lengthEdit->text(), "02:05");
    EXPECT_TRUE(vm().store.inboxEntry(*vm().store.findInbox(5)).listenedTo);
    // Listening again reuses the open window.
    w.listenInbox();
    EXPECT_EQ(w.listenWindows.size(), 1);
    EXPECT_EQ(w.listenWindows.value("5"), first);
    first->close();
    QCoreApplication::processEvents();
    // Closing a listen window removes it from the map of open listen windows, though not
    // immediately.
    EXPECT_TRUE(waitFor([&] { return w.listenWindows.isEmpty(); }));

    // Deleting the entry deletes its audio.
    const QString audio = home.filePath("Data/mail/alice/inbox/" + today() + "/vmhi_5.wav");
    ASSERT_TRUE(QFileInfo::exists(audio));
    w.inboxModel->reload();
    w.inboxView->setCurrentIndex(w.inboxModel->index(0, 0));
    // Deleting an inbox entry asks first. On yes the entry, its audio file and its row all go.
    dialogs.answers = {true};
    w.deleteInbox();
    EXPECT_FALSE(vm().store.findInbox(5));
    EXPECT_FALSE(QFileInfo::exists(audio));
    EXPECT_EQ(w.inboxModel->rowCount(), 0);
}

TEST_F(VoicemailClientTest, MissingAudioIsReported) {
    InboxEntry e;
    e.n = 9;
    e.sender = "bobby";
    e.subject = "gone";
    // The entry points to a file that was never written, so listening shows the not-found message
    // and opens no window.
    e.lowFile = "20200101\\vmlo_9.wav";
    QString error;
    ASSERT_TRUE(vm().store.addInbox(e, &error)) << error.toStdString();
    VoicemailWindow& w = vm().voicemailWindow();
    w.reloadTables();
    w.inboxView->setCurrentIndex(w.inboxModel->index(0, 0));
    w.listenInbox();
    EXPECT_TRUE(waitFor([&] { return dialogs.texts().contains("Audio file not found!"); }));
    EXPECT_TRUE(w.listenWindows.isEmpty());
}

TEST_F(VoicemailClientTest, UploadedPackageBecomesASentItem) {
    const QString low = home.filePath("lo.wav"), high = home.filePath("hi.wav");
    writeAppFile("lo.wav", QByteArray(300, 'L'));
    writeAppFile("hi.wav", QByteArray(900, 'H'));
    formats::VoicemailPackageHeader h;
    h.sender = "alice";
    h.subject = "hello";
    h.lengthSeconds = 3;
    h.recipients = formats::splitRecipients("alice, bob smith");
    const QString package = home.filePath("vm~alice~1");
    QString error;
    ASSERT_TRUE(formats::writeVoicemailPackage(package, h, low, high, &error));

    const QDateTime at(QDate(2026, 12, 12), QTime(22, 1, 2, 345));
    // The package is removed only after its sent item is stored.
    ASSERT_TRUE(recordSentVoicemail(vm().store, package, at, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(package)); // the package goes once its item is in
    const QList<int> items = vm().store.sentRecords(SentOrder::Date);
    ASSERT_EQ(items.size(), 1);
    const SentItem s = vm().store.sentItem(items[0]);
    // The store keeps the recipients joined by "," with no blank. The first one becomes toUser.
    EXPECT_EQ(s.recipients, "alice,bob smith");
    EXPECT_EQ(s.toUser, "alice");
    EXPECT_EQ(s.subject, "hello");
    EXPECT_EQ(s.lengthSeconds, 3);
    EXPECT_EQ(s.lowSize, 300);
    EXPECT_EQ(s.highSize, 900);
    // The sent files are named from the time of sending, as hhmmss plus milliseconds: 22:01:02.345
    // gives "220102345". They are filed under that day's folder.
    EXPECT_EQ(s.lowFile, "20261212\\220102345_lo.wav");
    EXPECT_EQ(readAppFile("Data/mail/alice/sent/20261212/220102345_lo.wav"), QByteArray(300, 'L'));
    EXPECT_EQ(readAppFile("Data/mail/alice/sent/20261212/220102345_hi.wav"), QByteArray(900, 'H'));
    // The list shows every recipient, not only the first.
    VoicemailWindow& w = vm().voicemailWindow();
    w.reloadTables();
    ASSERT_EQ(w.sentModel->rowCount(), 1);
    // The sent list joins all recipients with ", ".
    EXPECT_EQ(w.sentModel->index(0, 0).data().toString(), "alice, bob smith");

    // A package cut short is refused and kept.
    ASSERT_TRUE(formats::writeVoicemailPackage(package, h, low, high, &error));
    // The rewritten package is cut short. It is refused, left in place, and no second item is
    // added.
    QFile(package).resize(683 + 68 + 100);
    EXPECT_FALSE(recordSentVoicemail(vm().store, package, at, &error));
    EXPECT_TRUE(QFileInfo::exists(package));
    EXPECT_EQ(vm().store.sentRecords(SentOrder::Date).size(), 1);
}

} // namespace
