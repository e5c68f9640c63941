// The transfer queue on both sides, joined by an in-memory relay: what goes on the wire, what lands on disk,
// and how it fails.
#include "TransferHub.h"
#include "transfer/TransferFiles.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace korvex;
using korvex::testing::readFile;
using korvex::testing::TransferHub;
using korvex::testing::TransferParty;
using korvex::testing::writeFile;
using transfer::TransferQueue;
using transfer::TransferStatus;

namespace {

QByteArray randomBytes(qsizetype n, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (auto& c : b)
        c = char(gen.bounded(256));
    return b;
}

net::ParsedCommand parsed(const QByteArray& name, std::initializer_list<QByteArray> fields) {
    QByteArray text = net::makeCommand(name, fields);
    net::ParsedCommand cmd;
    EXPECT_TRUE(net::nextCommand(text, cmd));
    return cmd;
}

// alice and bob, and a file of alice's to send.
struct Pair : TransferHub {
    Pair() : alice(add("alice")), bob(add("bob")) {}
    QString aliceFile(const QString& name, const QByteArray& content) {
        const QString path = alice.appDir + "outbox/" + name;
        EXPECT_TRUE(writeFile(path, content));
        return path;
    }
    // alice queues, bob approves, everything is delivered.
    void sendAndApprove(const QString& path) {
        ASSERT_EQ(alice.queue->queueFile(path, "bob"), TransferQueue::QueueOutcome::Queued);
        pump();
        ASSERT_NE(bob.last(), nullptr);
        ASSERT_EQ(bob.queue->approve(bob.last()->id), TransferQueue::ApproveOutcome::Approved);
        pump();
    }
    TransferParty& alice;
    TransferParty& bob;
};

TEST(SafeFileName, KeepsOnlyAPlainLastName) {
    const struct {
        QString announced, stored;
    } cases[] = {
        {"report.txt", "report.txt"},
        {"../../x", "x"},
        {"/etc/passwd", "passwd"},
        {"a\\b", "b"},
        {"..\\..\\boot.ini", "boot.ini"},
        {QString("name") + QChar(1), "name"},
        {"-rf", "rf"},
        {".hidden", "hidden"},
        {"...", ""},
        {"..", ""},
        {"", ""},
        {"dir/", ""},
        {"c:evil.exe", "c_evil.exe"},
        // What an older sender made of letters its code page lacked; Windows cannot store these either.
        {"??.txt", "__.txt"},
        {"a*b<c>d|e\"f.txt", "a_b_c_d_e_f.txt"},
        {"trailing. . ", "trailing"},
        {"  -. x.y", "x.y"},
        {"my file (1).tar.gz", "my file (1).tar.gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transfer::safeFileName(c.announced), c.stored) << c.announced.toStdString();
    const QString longName = transfer::safeFileName(QString(5000, 'n') + ".pdf");
    EXPECT_EQ(longName.size(), 120);
    EXPECT_TRUE(longName.endsWith(".pdf"));
}

TEST(TransferFiles, NamesOnTheWireKeepWhatTheCodePageHoldsAndNoQuestionMark) {
    const struct {
        QString local;
        QByteArray wire; // windows-1252
    } cases[] = {
        {"report.txt", "report.txt"},
        {QString::fromUtf8("caf\u00e9.txt"), "caf\xe9.txt"},   // in the code page
        {QString::fromUtf8("\u65e5\u672c.txt"), "ri ben.txt"}, // spelled in Latin letters
        {QString::fromUtf8("\u0141\u00f3d\u017a.txt"), "L\xf3"
                                                       "dz.txt"}, // only what the page lacks
        {QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442"), "Privet"},
        {QString::fromUtf8("\U0001F600.txt"), "_.txt"},  // no spelling at all
        {QString::fromUtf8("\ufb01le.txt"), "file.txt"}, // the ligature's letters
        {QString::fromUtf8("\u2116 5.txt"), "No 5.txt"},
        {"what?.txt", "what_.txt"},
        {"a\\b:c*d.txt", "a_b_c_d.txt"},
    };
    for (const auto& c : cases) {
        const QByteArray wire = transfer::wireFileName(c.local);
        EXPECT_EQ(wire, c.wire) << c.local.toStdString();
        EXPECT_FALSE(wire.contains('?')) << c.local.toStdString();
    }
}

TEST(TransferFiles, ChecksumAndNumbers) {
    // The standard check value of CRC-32.
    EXPECT_EQ(transfer::crc32("123456789", 9), 0xCBF43926u);
    QTemporaryDir dir;
    const QByteArray big = randomBytes(100000, 7);
    writeFile(dir.filePath("big"), big);
    EXPECT_EQ(transfer::fileChecksum(dir.filePath("big")),
              transfer::crc32(big.constData(), transfer::kChecksumBytes));
    EXPECT_FALSE(transfer::fileChecksum(dir.filePath("missing")).has_value());
    // Signed and unsigned decimals of one 32-bit pattern read the same.
    EXPECT_EQ(transfer::wireChecksum("-889275714"), 0xCAFEBABEu);
    EXPECT_EQ(transfer::wireChecksum("3405691582"), 0xCAFEBABEu);
    EXPECT_EQ(transfer::wireChecksum("x"), 0u);
    EXPECT_FALSE(transfer::wireNumber("").has_value());
    EXPECT_FALSE(transfer::wireNumber("12 ").has_value());
    EXPECT_FALSE(transfer::wireNumber("+1").has_value());
    EXPECT_EQ(transfer::wireNumber("-1"), -1);
    // An existing file is never replaced: the next free numbered name.
    writeFile(dir.filePath("a.txt"), "1");
    writeFile(dir.filePath("a (2).txt"), "2");
    EXPECT_EQ(transfer::unusedPath(dir.path(), "a.txt"), dir.filePath("a (3).txt"));
    EXPECT_EQ(transfer::unusedPath(dir.path(), "b"), dir.filePath("b"));
}

TEST(TransferQueue, FilesArriveIntactInChunksOfAtMost3071Bytes) {
    QByteArray endsWithSeparator = randomBytes(3071 * 2, 3);
    endsWithSeparator[3070] = char(0x9C); // the first chunk's last raw byte needs the escape pair
    endsWithSeparator[3071] = char(0xDA);
    const struct {
        const char* what;
        QByteArray content;
        int chunks;
    } cases[] = {
        {"one byte", "x", 1},
        {"one full chunk", randomBytes(3071, 1), 1},
        {"a chunk and one byte", randomBytes(3072, 2), 2},
        {"escaped bytes at the chunk edges", endsWithSeparator, 2},
        {"many chunks", randomBytes(100000, 4), 33},
    };
    for (const auto& c : cases) {
        Pair p;
        p.sendAndApprove(p.aliceFile("data.bin", c.content));
        EXPECT_EQ(p.alice.sentNamed("SendFile").size(), c.chunks) << c.what;
        for (const auto& chunk : p.alice.sentNamed("SendFile"))
            EXPECT_LE(chunk.field(6).toInt(), 3071) << c.what;
        const transfer::Transfer* in = p.bob.only();
        ASSERT_NE(in, nullptr) << c.what;
        EXPECT_EQ(in->statusText(), "Received") << c.what;
        EXPECT_EQ(p.alice.only()->statusText(), "Sent") << c.what;
        EXPECT_EQ(p.alice.only()->percent(), 100) << c.what;
        EXPECT_EQ(in->savedAs, p.bob.appDir + "Received Files/alice/data.bin") << c.what;
        EXPECT_EQ(readFile(in->savedAs), c.content) << c.what;
        EXPECT_EQ(p.bob.files(), QStringList{"Received Files/alice/data.bin"}) << c.what; // no temporary left
    }
}

TEST(TransferQueue, AnEmptyFileIsCreatedWithoutChunks) {
    Pair p;
    p.sendAndApprove(p.aliceFile("empty.txt", {}));
    EXPECT_TRUE(p.alice.sentNamed("SendFile").isEmpty());
    EXPECT_EQ(p.alice.only()->statusText(), "Sent");
    EXPECT_EQ(p.bob.only()->statusText(), "Received");
    EXPECT_TRUE(QFileInfo(p.bob.appDir + "Received Files/alice/empty.txt").isFile());
    EXPECT_EQ(QFileInfo(p.bob.appDir + "Received Files/alice/empty.txt").size(), 0);
}

TEST(TransferQueue, ProgressComesOnlyFromTheReceiversCount) {
    Pair p;
    const QString path = p.aliceFile("data.bin", randomBytes(7000, 5));
    ASSERT_EQ(p.alice.queue->queueFile(path, "bob"), TransferQueue::QueueOutcome::Queued);
    EXPECT_EQ(p.alice.only()->statusText(), "Waiting to Send");
    p.pump();
    p.hold = [](const QByteArray&, const net::ParsedCommand& c) { return c.name == "GotChunk"; };
    p.bob.queue->approve(p.bob.only()->id);
    p.pump();
    // The first chunk went out, but until the receiver's count arrives nothing counts as sent.
    ASSERT_EQ(p.alice.sentNamed("SendFile").size(), 1);
    EXPECT_EQ(p.alice.only()->bytesDone, 0);
    EXPECT_EQ(p.alice.only()->statusText(), "Sending");
    ASSERT_EQ(p.held.size(), 1);
    // A count the receiver never sent (beyond the size) fails the transfer rather than finishing it.
    p.alice.dispatcher.dispatch(parsed("GotChunk", {"alice", "bob", "data.bin", "7000", "0", "99999"}));
    EXPECT_EQ(p.alice.only()->status, TransferStatus::SendError);
    EXPECT_EQ(p.alice.sentNamed("StopSend").size(), 1);
}

TEST(TransferQueue, SameNameFromTwoSendersAtOnce) {
    TransferHub hub;
    TransferParty& alice = hub.add("alice");
    TransferParty& carol = hub.add("carol");
    TransferParty& bob = hub.add("bob");
    const QByteArray a = randomBytes(20000, 10), c = randomBytes(15000, 11);
    writeFile(alice.appDir + "report.txt", a);
    writeFile(carol.appDir + "report.txt", c);
    alice.queue->queueFile(alice.appDir + "report.txt", "bob");
    carol.queue->queueFile(carol.appDir + "report.txt", "bob");
    hub.pump();
    ASSERT_EQ(bob.queue->transfers().size(), 2u);
    bob.queue->approve(bob.queue->transfers()[0]->id);
    bob.queue->approve(bob.queue->transfers()[1]->id);
    // Both run at once: the relay alternates their chunks.
    hub.pump();
    EXPECT_EQ(readFile(bob.appDir + "Received Files/alice/report.txt"), a);
    EXPECT_EQ(readFile(bob.appDir + "Received Files/carol/report.txt"), c);
    EXPECT_EQ(bob.files(),
              (QStringList{"Received Files/alice/report.txt", "Received Files/carol/report.txt"}));
}

TEST(TransferQueue, AStoredFileNeverReplacesAnExistingOne) {
    Pair p;
    writeFile(p.bob.appDir + "Received Files/alice/data.bin", "mine");
    p.sendAndApprove(p.aliceFile("data.bin", "theirs"));
    EXPECT_EQ(readFile(p.bob.appDir + "Received Files/alice/data.bin"), "mine");
    EXPECT_EQ(readFile(p.bob.appDir + "Received Files/alice/data (2).bin"), "theirs");
}

// Offers as a hostile peer may send them: the client stores only inside its folder, or refuses with a reason.
TEST(TransferQueue, HostileOffers) {
    const struct {
        const char* what;
        QByteArray sender, name, size;
        QString stored; // relative to the program folder; empty: refused
    } cases[] = {
        {"parent folders", "alice", "../../x", "4", "Received Files/alice/x"},
        {"absolute path", "alice", "/etc/passwd", "4", "Received Files/alice/passwd"},
        {"backslash", "alice", "a\\b", "4", "Received Files/alice/b"},
        {"control character", "alice", "name\x01", "4", "Received Files/alice/name"},
        {"option-like", "alice", "-rf", "4", "Received Files/alice/rf"},
        {"hidden", "alice", ".hidden", "4", "Received Files/alice/hidden"},
        {"very long", "alice", QByteArray(4000, 'n'), "4", "Received Files/alice/" + QString(120, 'n')},
        {"sender with folders", "../../evil", "x", "4", "Received Files/evil/x"},
        {"only dots", "alice", "..", "4", {}},
        {"empty name", "alice", "", "4", {}},
        {"size -1", "alice", "a", "-1", {}},
        {"size 2^31", "alice", "a", "2147483648", {}},
        {"size 2^40", "alice", "a", "1099511627776", {}},
        {"size not a number", "alice", "a", "4x", {}},
        {"sender that is no name", "...", "a", "4", {}},
    };
    for (const auto& c : cases) {
        TransferHub hub;
        TransferParty& bob = hub.add("bob");
        bob.dispatcher.dispatch(parsed("RequestSend", {c.sender, "bob", c.name, c.size, "0"}));
        const transfer::Transfer* t = bob.only();
        ASSERT_NE(t, nullptr) << c.what;
        if (c.stored.isEmpty()) {
            EXPECT_EQ(t->status, TransferStatus::ReceiveError) << c.what;
            EXPECT_FALSE(t->problem.isEmpty()) << c.what;
            EXPECT_EQ(bob.sentNamed("StopSend").size(), 1) << c.what;
            EXPECT_EQ(bob.queue->approve(t->id), TransferQueue::ApproveOutcome::NotAwaitingApproval)
                << c.what;
            EXPECT_TRUE(bob.files().isEmpty()) << c.what;
            continue;
        }
        EXPECT_EQ(t->statusText(), "Awaiting approval") << c.what;
        bob.queue->approve(t->id);
        bob.dispatcher.dispatch(parsed("SendFile", {c.sender, "bob", c.name, "4", "0", "4", "0", "data"}));
        EXPECT_EQ(t->statusText(), "Received") << c.what;
        EXPECT_EQ(bob.files(), QStringList{c.stored}) << c.what;
        // Nothing beside the program folder either.
        EXPECT_EQ(QDir(hub.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"bob"})
            << c.what;
    }
}

TEST(TransferQueue, ChunksThatDoNotFitEndTheTransfer) {
    const struct {
        const char* what;
        QByteArray offset, length, data;
    } cases[] = {
        {"offset past what was received", "8", "4", "data"},
        {"offset before it", "0", "4", "data"}, // after a first chunk of 4 bytes
        {"length above the data", "4", "5", "data"},
        {"length below the data", "4", "3", "data"},
        {"past the offered size", "4", "4", QByteArray("data") + "more"},
        {"length not a number", "4", "four", "data"},
        {"offset not a number", "x", "4", "data"},
    };
    for (const auto& c : cases) {
        TransferHub hub;
        TransferParty& bob = hub.add("bob");
        bob.dispatcher.dispatch(parsed("RequestSend", {"alice", "bob", "f.bin", "10", "0"}));
        bob.queue->approve(bob.only()->id);
        bob.dispatcher.dispatch(parsed("SendFile", {"alice", "bob", "f.bin", "10", "0", "4", "0", "abcd"}));
        ASSERT_EQ(bob.only()->bytesDone, 4) << c.what;
        bob.dispatcher.dispatch(
            parsed("SendFile", {"alice", "bob", "f.bin", "10", c.offset, c.length, "0", c.data}));
        const transfer::Transfer* t = bob.only();
        EXPECT_EQ(t->status, TransferStatus::ReceiveError) << c.what;
        EXPECT_EQ(t->statusText(), "Receive Error (cancelled)") << c.what;
        EXPECT_EQ(bob.sentNamed("StopSend").size(), 1) << c.what;
        EXPECT_TRUE(bob.files().isEmpty()) << c.what; // the temporary file is gone, nothing was stored
    }
    // A chunk of length 0 is ignored; chunks before the approval or for no transfer are not written.
    TransferHub hub;
    TransferParty& bob = hub.add("bob");
    bob.dispatcher.dispatch(parsed("SendFile", {"alice", "bob", "none.bin", "10", "0", "4", "0", "abcd"}));
    bob.dispatcher.dispatch(parsed("RequestSend", {"alice", "bob", "f.bin", "10", "0"}));
    bob.dispatcher.dispatch(parsed("SendFile", {"alice", "bob", "f.bin", "10", "0", "4", "0", "abcd"}));
    bob.dispatcher.dispatch(parsed("SendFile", {"alice", "bob", "f.bin", "10", "0", "0", "0", ""}));
    EXPECT_EQ(bob.only()->statusText(), "Awaiting approval");
    EXPECT_TRUE(bob.sent.isEmpty());
    EXPECT_TRUE(bob.files().isEmpty());
}

TEST(TransferQueue, ADamagedFileFailsItsChecksum) {
    TransferHub hub;
    TransferParty& bob = hub.add("bob");
    const QByteArray data = "hello";
    const auto crc = transfer::crc32(data.constData(), data.size());
    bob.dispatcher.dispatch(
        parsed("RequestSend", {"alice", "bob", "h.txt", "5", QByteArray::number(crc ^ 1)}));
    bob.queue->approve(bob.only()->id);
    bob.dispatcher.dispatch(parsed("SendFile", {"alice", "bob", "h.txt", "5", "0", "5", "0", data}));
    EXPECT_EQ(bob.only()->status, TransferStatus::ReceiveError);
    EXPECT_TRUE(bob.files().isEmpty());
    // The right checksum, as a signed decimal like every command after the offer carries it.
    bob.queue->cleanUp();
    bob.dispatcher.dispatch(
        parsed("RequestSend", {"alice", "bob", "h.txt", "5", QByteArray::number(qint32(crc))}));
    bob.queue->approve(bob.only()->id);
    bob.dispatcher.dispatch(parsed("SendFile", {"alice", "bob", "h.txt", "5", "0", "5", "0", data}));
    EXPECT_EQ(bob.only()->statusText(), "Received");
}

TEST(TransferQueue, CancelFromEitherSideLeavesNoPartialFile) {
    for (bool receiverCancels : {false, true}) {
        Pair p;
        const QString path = p.aliceFile("big.bin", randomBytes(30000, 6));
        p.alice.queue->queueFile(path, "bob");
        p.pump();
        p.bob.queue->approve(p.bob.only()->id);
        for (int i = 0; i < 8; ++i)
            p.step(); // a few chunks on their way
        ASSERT_GT(p.bob.only()->bytesDone, 0);
        ASSERT_LT(p.bob.only()->bytesDone, 30000);
        ASSERT_EQ(p.bob.files().size(), 1); // the temporary file
        TransferParty& canceller = receiverCancels ? p.bob : p.alice;
        canceller.queue->cancel(canceller.only()->id);
        p.pump();
        EXPECT_TRUE(p.alice.only()->cancelled);
        EXPECT_TRUE(p.bob.only()->cancelled);
        EXPECT_EQ(p.alice.only()->statusText(), "Sending (cancelled)");
        EXPECT_EQ(p.bob.only()->statusText(), "Receiving (cancelled)");
        EXPECT_TRUE(p.bob.files().isEmpty()) << receiverCancels;
        // A cancelled sending row ignores late acknowledgements.
        const auto chunks = p.alice.sentNamed("SendFile").size();
        p.alice.dispatcher.dispatch(parsed("GotChunk", {"alice", "bob", "big.bin", "30000", "0", "3071"}));
        EXPECT_EQ(p.alice.sentNamed("SendFile").size(), chunks);
        p.alice.queue->cleanUp();
        p.bob.queue->cleanUp();
        EXPECT_TRUE(p.alice.queue->transfers().empty());
        EXPECT_TRUE(p.bob.queue->transfers().empty());
    }
}

TEST(TransferQueue, QueueingRules) {
    Pair p;
    const QString path = p.aliceFile("a.txt", "first");
    EXPECT_EQ(p.alice.queue->queueFile(path, "bob"), TransferQueue::QueueOutcome::Queued);
    EXPECT_EQ(p.alice.queue->queueFile(path, "BOB"), TransferQueue::QueueOutcome::AlreadyQueued);
    EXPECT_EQ(p.alice.sentNamed("RequestSend").size(), 1);
    // Another file of the same name to the same user cannot be told apart on the wire while the first runs.
    const QString other = p.alice.appDir + "elsewhere/a.txt";
    writeFile(other, "second");
    EXPECT_EQ(p.alice.queue->queueFile(other, "bob"), TransferQueue::QueueOutcome::NameInUse);
    EXPECT_FALSE(TransferQueue::queueProblem(TransferQueue::QueueOutcome::NameInUse, other, "bob").isEmpty());
    p.pump();
    p.bob.queue->approve(p.bob.only()->id);
    p.pump();
    // Once finished, the file can be sent again, and so can the other one; the finished row stays.
    EXPECT_EQ(p.alice.queue->queueFile(other, "bob"), TransferQueue::QueueOutcome::Queued);
    EXPECT_EQ(p.alice.queue->transfers().size(), 2u);
    EXPECT_EQ(p.alice.queue->queueFile(p.alice.appDir + "missing.txt", "bob"),
              TransferQueue::QueueOutcome::Unreadable);

    // 2 GiB and more cannot be sent (a sparse file takes no room).
    const QString huge = p.alice.appDir + "huge.bin";
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(qint64(1) << 31));
    f.close();
    EXPECT_EQ(p.alice.queue->queueFile(huge, "bob"), TransferQueue::QueueOutcome::TooLarge);
    EXPECT_TRUE(
        TransferQueue::queueProblem(TransferQueue::QueueOutcome::TooLarge, huge, "bob").contains("2 GB"));
    EXPECT_EQ(p.alice.sentNamed("RequestSend").size(), 2);
}

TEST(TransferQueue, ACompleteTransferStaysCompleteWhateverFollows) {
    Pair p;
    const QString path = p.aliceFile("a.txt", "first");
    p.sendAndApprove(path);
    const quint64 sent = p.alice.only()->id, received = p.bob.only()->id;
    ASSERT_EQ(p.bob.only()->statusText(), "Received");
    // Neither side can cancel it: nothing is sent, nothing is relabelled.
    EXPECT_EQ(p.alice.queue->cancel(sent), TransferQueue::CancelOutcome::Complete);
    EXPECT_EQ(p.bob.queue->cancel(received), TransferQueue::CancelOutcome::Complete);
    p.pump();
    EXPECT_TRUE(p.alice.sentNamed("StopSend").isEmpty());
    EXPECT_TRUE(p.bob.sentNamed("StopSend").isEmpty());
    // A "StopSend" the server passes on (the other program ended, an older program cancelled) changes
    // nothing.
    p.alice.dispatcher.dispatch(parsed("StopSend", {"alice", "bob", "a.txt", "5", "0"}));
    p.bob.dispatcher.dispatch(parsed("StopSend", {"alice", "bob", "a.txt", "5", "0"}));
    EXPECT_EQ(p.alice.only()->statusText(), "Sent");
    EXPECT_EQ(p.bob.only()->statusText(), "Received");
    EXPECT_EQ(readFile(p.bob.appDir + "Received Files/alice/a.txt"), "first");

    // The same name again: a new row on both sides, the finished ones stay as they were.
    writeFile(path, "second");
    p.sendAndApprove(path);
    ASSERT_EQ(p.alice.queue->transfers().size(), 2u);
    ASSERT_EQ(p.bob.queue->transfers().size(), 2u);
    EXPECT_EQ(p.bob.queue->find(received)->statusText(), "Received");
    EXPECT_EQ(p.bob.queue->find(received)->savedAs, p.bob.appDir + "Received Files/alice/a.txt");
    EXPECT_EQ(p.bob.last()->statusText(), "Received");
    EXPECT_EQ(readFile(p.bob.appDir + "Received Files/alice/a (2).txt"), "second");
    EXPECT_EQ(p.alice.queue->find(sent)->statusText(), "Sent");
}

TEST(TransferQueue, NothingIsOfferedWhileTheServerCannotBeReached) {
    QTemporaryDir dir;
    QList<QByteArray> wire;
    bool online = false;
    transfer::TransferLink link;
    link.send = [&](const QByteArray& text) { wire << text; };
    link.ownNick = [] { return QByteArray("alice"); };
    link.appDir = [&] { return dir.path() + '/'; };
    link.canSend = [&] { return online; };
    TransferQueue queue(std::move(link));
    const QString path = dir.filePath("a.txt");
    writeFile(path, "abc");
    EXPECT_EQ(queue.queueFile(path, "bob"), TransferQueue::QueueOutcome::NotConnected);
    EXPECT_TRUE(queue.transfers().empty()) << "no row waits for an answer that cannot come";
    EXPECT_TRUE(wire.isEmpty());
    EXPECT_TRUE(TransferQueue::queueProblem(TransferQueue::QueueOutcome::NotConnected, path, "bob")
                    .contains("no connection to the server"));
    online = true;
    EXPECT_EQ(queue.queueFile(path, "bob"), TransferQueue::QueueOutcome::Queued);
    EXPECT_EQ(wire.size(), 1);
}

TEST(TransferQueue, StaleTemporaryFilesGoButNotThoseOfRunningDownloads) {
    TransferHub hub;
    TransferParty& bob = hub.add("bob");
    bob.dispatcher.dispatch(parsed("RequestSend", {"alice", "bob", "big.bin", "10", "0"}));
    bob.queue->approve(bob.only()->id);
    bob.dispatcher.dispatch(parsed("SendFile", {"alice", "bob", "big.bin", "10", "0", "4", "0", "abcd"}));
    ASSERT_EQ(bob.files(), QStringList{"temp/1.$$$"});
    writeFile(bob.appDir + "temp/10.$$$", QByteArray(1000, 'x')); // left by an earlier run
    writeFile(bob.appDir + "temp/notes.txt", "not ours");
    bob.queue->removeStaleTemporaryFiles();
    EXPECT_EQ(bob.files(), (QStringList{"temp/1.$$$", "temp/notes.txt"}));
}

TEST(TransferQueue, AVanishedSourceEndsWithSendError) {
    Pair p;
    const QString path = p.aliceFile("gone.bin", randomBytes(10000, 8));
    p.alice.queue->queueFile(path, "bob");
    p.pump();
    QFile::remove(path);
    p.bob.queue->approve(p.bob.only()->id);
    p.pump();
    EXPECT_EQ(p.alice.only()->status, TransferStatus::SendError);
    EXPECT_EQ(p.alice.only()->statusText(), "Send Error (cancelled)");
    EXPECT_EQ(p.alice.sentNamed("StopSend").size(), 1);
    EXPECT_TRUE(p.bob.only()->cancelled); // told by the "StopSend"
    EXPECT_TRUE(p.bob.files().isEmpty());
}

TEST(TransferQueue, ApprovalAndTheConnectionsEnd) {
    Pair p;
    p.alice.queue->queueFile(p.aliceFile("a.bin", randomBytes(10000, 9)), "bob");
    p.alice.queue->queueFile(p.aliceFile("b.bin", "b"), "bob");
    p.pump();
    ASSERT_EQ(p.bob.queue->awaitingApproval(), 2);
    EXPECT_EQ(p.alice.queue->approve(p.alice.queue->transfers()[0]->id),
              TransferQueue::ApproveOutcome::NotAwaitingApproval);
    const quint64 first = p.bob.queue->transfers()[0]->id;
    p.bob.queue->approve(first);
    EXPECT_EQ(p.bob.queue->approve(first), TransferQueue::ApproveOutcome::NotAwaitingApproval);
    EXPECT_EQ(p.bob.queue->awaitingApproval(), 1);
    for (int i = 0; i < 3; ++i)
        p.step();
    // The server ends every transfer of a lost connection; the client does the same and keeps nothing
    // partial.
    p.bob.queue->connectionLost();
    p.alice.queue->connectionLost();
    for (const auto& t : p.bob.queue->transfers())
        EXPECT_TRUE(t->cancelled);
    for (const auto& t : p.alice.queue->transfers())
        EXPECT_TRUE(t->cancelled);
    EXPECT_TRUE(p.bob.files().isEmpty());
}

TEST(TransferQueue, VoicemailTransfersNeedNoApproval) {
    TransferHub hub;
    TransferParty& bob = hub.add("bob");
    QList<QString> downloaded;
    QObject::connect(bob.queue.get(), &TransferQueue::voicemailDownloaded,
                     [&](quint64, const QString& file) { downloaded << file; });
    bob.dispatcher.dispatch(parsed("RequestSend", {"(voicemail)", "bob", "vmlo_7.wav", "6", "0"}));
    ASSERT_EQ(bob.sentNamed("GotChunk").size(), 1);
    EXPECT_EQ(bob.sentNamed("GotChunk")[0].field(6), "0");
    EXPECT_EQ(bob.queue->awaitingApproval(), 0);
    bob.dispatcher.dispatch(
        parsed("SendFile", {"(voicemail)", "bob", "vmlo_7.wav", "6", "0", "6", "0", "RIFFxx"}));
    ASSERT_EQ(downloaded.size(), 1);
    EXPECT_EQ(readFile(downloaded[0]), "RIFFxx");

    QList<quint64> uploaded;
    QObject::connect(bob.queue.get(), &TransferQueue::voicemailUploaded,
                     [&](quint64 id, const QString&) { uploaded << id; });
    writeFile(bob.appDir + "vm~bob~1", randomBytes(4000, 12));
    bob.queue->queueFile(bob.appDir + "vm~bob~1", "(voicemail)");
    bob.dispatcher.dispatch(parsed("AcceptSend", {"bob", "(voicemail)", "vm~bob~1", "4000", "0"}));
    bob.dispatcher.dispatch(parsed("GotChunk", {"bob", "(voicemail)", "vm~bob~1", "4000", "0", "3071"}));
    // Recorded as sent only when the store has every byte.
    EXPECT_TRUE(uploaded.isEmpty());
    bob.dispatcher.dispatch(parsed("GotChunk", {"bob", "(voicemail)", "vm~bob~1", "4000", "0", "4000"}));
    EXPECT_EQ(uploaded.size(), 1);
}

} // namespace
