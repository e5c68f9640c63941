// Files between two clients through the real reference server: each client is the transfer queue of the
// program on its own command connection and program folder.
#include "net/Protocol.h"
#include "session/CommandConnection.h"
#include "support/ServerFixture.h"
#include "transfer/TransferQueue.h"
#include "transfer/Transfers.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace korvex;
using transfer::TransferQueue;

namespace {

QByteArray randomBytes(qsizetype n, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray b(n, Qt::Uninitialized);
    auto* words = reinterpret_cast<quint32*>(b.data());
    gen.fillRange(words, n / 4);
    for (qsizetype i = n / 4 * 4; i < n; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}
QByteArray fileSha256(const QString& path) {
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result() : QByteArray();
}

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}

// One user's program as far as transfers go: the command connection, logged on, and the transfer queue.
struct Client {
    Client(quint16 port, const QByteArray& nick) : nick(nick) {
        appDir = dir.path() + '/';
        transfer::TransferLink link;
        link.send = [this](const QByteArray& text) {
            if (connection.active()) connection.sendCommandText(text);
        };
        link.ownNick = [this] { return this->nick; };
        link.appDir = [this] { return appDir; };
        queue = std::make_unique<TransferQueue>(std::move(link));
        transfer::registerTransferHandlers(connection.dispatcher, *queue);
        connection.dispatcher.add("RLogin",
                                  [this](const net::ParsedCommand& cmd) { loggedOn = cmd.field(1) == "OK"; });
        QObject::connect(&connection, &session::CommandConnection::disconnected, queue.get(),
                         &TransferQueue::connectionLost);
        QObject::connect(&connection, &session::CommandConnection::connected, [this] {
            connection.send("Login", {this->nick, "secret1", "00-11-22-33-44-55", "0123456789ABCDEF"});
        });
        connection.start("127.0.0.1", port);
        EXPECT_TRUE(waitFor([this] { return loggedOn; })) << nick.constData();
    }
    ~Client() { connection.endSession(); }
    const transfer::Transfer* only() const {
        return queue->transfers().size() == 1 ? queue->transfers().front().get() : nullptr;
    }
    QStringList files() const {
        QStringList out;
        QDirIterator it(appDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(appDir).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    QString write(const QString& name, const QByteArray& content) {
        QDir().mkpath(appDir + "outbox");
        QFile f(appDir + "outbox/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        return f.fileName();
    }

    QByteArray nick;
    QTemporaryDir dir;
    QString appDir;
    session::CommandConnection connection;
    std::unique_ptr<TransferQueue> queue;
    bool loggedOn = false;
};

struct TransferServerTest : ::testing::Test {
    void SetUp() override {
        for (const char* n : {"alice", "bob", "carol"})
            service.addUser(n);
        service.start();
    }
    // Approves every offer as it arrives.
    static void approveOffers(Client& c) {
        QObject::connect(c.queue.get(), &TransferQueue::offerArrived, c.queue.get(),
                         [&c](quint64 id) { c.queue->approve(id); });
    }
    korvex::testing::ServerFixture service;
};

TEST_F(TransferServerTest, TwentyMegabytesArriveIdentical) {
    Client alice(service.port(), "alice"), bob(service.port(), "bob");
    approveOffers(bob);
    const QByteArray content = randomBytes(20 * 1000 * 1000, 42);
    ASSERT_EQ(alice.queue->queueFile(alice.write("random.bin", content), "bob"),
              TransferQueue::QueueOutcome::Queued);
    ASSERT_TRUE(waitFor([&] { return bob.only() && bob.only()->finished; }, 120000))
        << (bob.only() ? bob.only()->bytesDone : -1);
    EXPECT_EQ(fileSha256(bob.appDir + "Received Files/alice/random.bin"), sha256(content));
    EXPECT_EQ(bob.files(), QStringList{"Received Files/alice/random.bin"});
    ASSERT_TRUE(waitFor([&] { return alice.only()->finished; }));
    EXPECT_EQ(alice.only()->statusText(), "Sent");
    EXPECT_EQ(bob.only()->statusText(), "Received");
}

TEST_F(TransferServerTest, AnEmptyFileAndTwoSameNamedFilesAtOnce) {
    Client alice(service.port(), "alice"), bob(service.port(), "bob"), carol(service.port(), "carol");
    approveOffers(bob);
    alice.queue->queueFile(alice.write("empty.txt", {}), "bob");
    ASSERT_TRUE(waitFor([&] { return bob.only() && bob.only()->finished; }));
    EXPECT_EQ(QFileInfo(bob.appDir + "Received Files/alice/empty.txt").size(), 0);
    EXPECT_TRUE(QFileInfo(bob.appDir + "Received Files/alice/empty.txt").isFile());
    EXPECT_TRUE(waitFor([&] { return alice.only()->finished; }));
    // The wait below expects exactly two transfers in bob's queue, the two same.dat offers, while
    // empty.txt must still be on disk in the final file list.
    bob.queue->cleanUp();

    // The two contents differ in size and seed, so the hashes show that neither same-named file
    // overwrote the other; each lands in its sender's own folder.
    const QByteArray a = randomBytes(400000, 1), c = randomBytes(300000, 2);
    alice.queue->queueFile(alice.write("same.dat", a), "bob");
    carol.queue->queueFile(carol.write("same.dat", c), "bob");
    ASSERT_TRUE(waitFor([&] {
        return bob.queue->transfers().size() == 2 && bob.queue->transfers()[0]->finished &&
               bob.queue->transfers()[1]->finished;
    }));
    EXPECT_EQ(fileSha256(bob.appDir + "Received Files/alice/same.dat"), sha256(a));
    EXPECT_EQ(fileSha256(bob.appDir + "Received Files/carol/same.dat"), sha256(c));
    EXPECT_EQ(bob.files(), (QStringList{"Received Files/alice/empty.txt", "Received Files/alice/same.dat",
                                        "Received Files/carol/same.dat"}));
}

TEST_F(TransferServerTest, EndingMidWayLeavesNoPartialFile) {
    // Each pass builds fresh clients; alice is held in a unique_ptr so the SenderDisconnects case
    // can destroy her, and her destructor ends her session mid-transfer.
    enum class End { SenderCancels, ReceiverCancels, SenderDisconnects };
    for (End end : {End::SenderCancels, End::ReceiverCancels, End::SenderDisconnects}) {
        auto alice = std::make_unique<Client>(service.port(), "alice");
        Client bob(service.port(), "bob");
        approveOffers(bob);
        alice->queue->queueFile(alice->write("big.bin", randomBytes(3 * 1000 * 1000, 3)), "bob");
        // The transfer is cut once more than 100,000 of its 3,000,000 bytes have reached bob, and
        // the next check makes sure it has not already finished.
        ASSERT_TRUE(waitFor([&] { return bob.only() && bob.only()->bytesDone > 100000; })) << int(end);
        ASSERT_FALSE(bob.only()->finished);
        switch (end) {
        case End::SenderCancels:
            alice->queue->cancel(alice->only()->id);
            break;
        case End::ReceiverCancels:
            bob.queue->cancel(bob.only()->id);
            break;
        case End::SenderDisconnects:
            alice.reset();
            break;
        }
        EXPECT_TRUE(waitFor([&] { return bob.only()->cancelled; })) << int(end);
        // Alice is only checked when she still exists, since SenderDisconnects has destroyed her.
        if (alice) {
            EXPECT_TRUE(waitFor([&] { return alice->only()->cancelled; })) << int(end);
        }
        QTest::qWait(100); // a chunk that was on its way is not written either
        // No file at all may remain in bob's folder: neither a partial received file nor anything
        // else; the failure message lists what was found.
        EXPECT_TRUE(bob.files().isEmpty()) << int(end) << " " << bob.files().join(',').toStdString();
    }
}

} // namespace
