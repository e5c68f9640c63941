// The file transfer relay of the server: what it passes on, what it refuses, and how transfers end.
#include "server/Transfers.h"

#include "net/Protocol.h"
#include "support/ServerFixture.h"

#include <QTest>
#include <gtest/gtest.h>

using korvex::net::escapeChunk;
using korvex::net::makeCommand;
using korvex::testing::Field;
using korvex::testing::ServerFixture;
using korvex::testing::TestClient;

namespace {

// Four accounts are created but only alice, bob and carol log on; dave stays offline for the
// refused-offer cases.
struct Users : ServerFixture {
    Users() {
        for (const char* n : {"alice", "bob", "carol", "dave"})
            addUser(n);
        alice = loggedOn("alice");
        bob = loggedOn("bob");
        carol = loggedOn("carol");
    }
    // alice offers name (size bytes) to bob, and bob accepts it.
    void offerAndAccept(const QByteArray& name, const QByteArray& size) {
        // The last field, 12345, is repeated in every later command of the transfer.
        alice->send("RequestSend", {"alice", "bob", name, size, "12345"});
        ASSERT_TRUE(bob->waitFor("RequestSend", Field(3, name)));
        bob->send("AcceptSend", {"alice", "bob", name, size, "12345"});
        ASSERT_TRUE(alice->waitFor("AcceptSend", Field(3, name)));
    }
    void chunk(TestClient& from, const QByteArray& sender, const QByteArray& name, qint64 offset,
               const QByteArray& raw, QByteArray length = {}) {
        // An empty length defaults to the true size; a test passes its own value to make the
        // declared length and the data disagree.
        if (length.isEmpty()) length = QByteArray::number(raw.size());
        // Size 10000, receiver bob and 12345 are fixed, so the helper only fits transfers offered
        // with those values.
        from.send("SendFile", {sender, "bob", name, "10000", QByteArray::number(offset), length, "12345",
                               escapeChunk(raw)});
    }
    std::unique_ptr<TestClient> alice, bob, carol;
};

TEST(ServerTransfers, ChunksAndAcknowledgementsAreRelayedUnchanged) {
    Users f;
    f.offerAndAccept("Photo.JPG", "6000");
    // Bytes that need escaping arrive as they were sent.
    QByteArray first(3071, 'x');
    first[0] = char(0x9A);
    first[3070] = char(0x9C);
    first[100] = char(0xDA);
    f.alice->send("SendFile",
                  {"alice", "bob", "Photo.JPG", "6000", "0", "3071", "12345", escapeChunk(first)});
    auto got = f.bob->waitFor("SendFile");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->field(1), "alice");
    EXPECT_EQ(got->field(5), "0");
    EXPECT_EQ(got->field(6), "3071");
    // Once unescaped, the relayed data must equal the original exactly.
    EXPECT_EQ(korvex::net::unescapeChunk(got->field(8)), first);
    // The receiver's count decides where the next chunk starts.
    f.bob->send("GotChunk", {"alice", "bob", "photo.jpg", "6000", "12345", "3071"});
    auto ack = f.alice->waitFor("GotChunk");
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->field(3), "Photo.JPG");
    EXPECT_EQ(ack->field(6), "3071");
    // The second chunk starts at 3071, the acknowledged count, and 3071 + 2929 = 6000 completes
    // the file.
    f.alice->send("SendFile", {"alice", "bob", "Photo.JPG", "6000", "3071", "2929", "12345",
                               escapeChunk(QByteArray(2929, 'y'))});
    EXPECT_TRUE(f.bob->waitFor("SendFile", Field(5, "3071")));
    f.bob->send("GotChunk", {"alice", "bob", "Photo.JPG", "6000", "12345", "6000"});
    EXPECT_TRUE(f.alice->waitFor("GotChunk", Field(6, "6000")));
}

TEST(ServerTransfers, RefusedOffersAreAnsweredWithStopSend) {
    Users f;
    // bob blocks carol, and the 100 ms wait lets the server store the list before the offers
    // start.
    f.bob->send("SetBList", {"carol\r\n"});
    QTest::qWait(100);
    struct Case {
        const char* what;
        TestClient* from;
        QList<QByteArray> fields; // sender, receiver, name, size
        bool answered;            // a "StopSend" comes back (a forged sender gets nothing)
    };
    // Among the size cases, 2147483648 (2 GiB) is refused as well as 2^40, so accepted sizes stay
    // below 2^31.
    const QList<Case> cases = {
        {"forged sender", f.alice.get(), {"carol", "bob", "a.txt", "10"}, false},
        {"empty sender", f.alice.get(), {"", "bob", "a.txt", "10"}, false},
        {"offline receiver", f.alice.get(), {"alice", "dave", "a.txt", "10"}, true},
        {"unknown receiver", f.alice.get(), {"alice", "nobody", "a.txt", "10"}, true},
        {"to oneself", f.alice.get(), {"alice", "alice", "a.txt", "10"}, true},
        {"parent folder", f.alice.get(), {"alice", "bob", "../../x", "10"}, true},
        {"absolute path", f.alice.get(), {"alice", "bob", "/etc/passwd", "10"}, true},
        {"backslash", f.alice.get(), {"alice", "bob", "a\\b", "10"}, true},
        {"drive", f.alice.get(), {"alice", "bob", "c:x", "10"}, true},
        {"control character", f.alice.get(), {"alice", "bob", "name\x01", "10"}, true},
        {"dot dot", f.alice.get(), {"alice", "bob", "..", "10"}, true},
        {"empty name", f.alice.get(), {"alice", "bob", "", "10"}, true},
        {"long name", f.alice.get(), {"alice", "bob", QByteArray(300, 'n'), "10"}, true},
        {"negative size", f.alice.get(), {"alice", "bob", "a.txt", "-1"}, true},
        {"2 GiB", f.alice.get(), {"alice", "bob", "a.txt", "2147483648"}, true},
        {"2^40", f.alice.get(), {"alice", "bob", "a.txt", "1099511627776"}, true},
        {"size not a number", f.alice.get(), {"alice", "bob", "a.txt", "12a"}, true},
        {"blocked sender", f.carol.get(), {"carol", "bob", "a.txt", "10"}, true},
        {"voicemail store, below any package", f.alice.get(), {"alice", "(voicemail)", "a.txt", "10"}, true},
    };
    for (const Case& c : cases) {
        const QByteArray name = c.fields[2];
        c.from->send("RequestSend", {c.fields[0], c.fields[1], name, c.fields[3], "0"});
        // Each refused offer must come back as StopSend with the intended receiver in field 2, and
        // none may reach bob.
        if (c.answered) {
            auto stop = c.from->waitFor("StopSend", Field(3, name), 2000);
            EXPECT_TRUE(stop) << c.what;
            if (stop) {
                EXPECT_EQ(stop->field(2), c.fields[1]) << c.what;
            }
        } else {
            // Offers whose sender is not the connection's own user get no reply at all.
            EXPECT_FALSE(c.from->receives("StopSend", {}, 100)) << c.what;
        }
        EXPECT_FALSE(f.bob->receives("RequestSend", {}, 50)) << c.what;
    }
    // An ordinary name with blanks and dots inside passes.
    f.alice->send("RequestSend", {"alice", "bob", "my file.tar.gz", "10", "0"});
    EXPECT_TRUE(f.bob->waitFor("RequestSend", Field(3, "my file.tar.gz")));
}

TEST(ServerTransfers, CommandsOutsideTheirTransferAreDropped) {
    Users f;
    // A chunk before the acceptance, and an acceptance by someone else than the receiver.
    f.alice->send("RequestSend", {"alice", "bob", "a.bin", "10000", "12345"});
    ASSERT_TRUE(f.bob->waitFor("RequestSend"));
    // This chunk is sent before bob has accepted, so it must be dropped.
    f.chunk(*f.alice, "alice", "a.bin", 0, QByteArray(100, 'a'));
    // carol first accepts in bob's place, then as a receiver that was never offered the file;
    // neither acceptance counts.
    f.carol->send("AcceptSend", {"alice", "bob", "a.bin", "10000", "12345"});
    f.carol->send("AcceptSend", {"alice", "carol", "a.bin", "10000", "12345"});
    EXPECT_FALSE(f.bob->receives("SendFile"));
    EXPECT_FALSE(f.alice->receives("AcceptSend"));

    f.bob->send("AcceptSend", {"alice", "bob", "a.bin", "10000", "12345"});
    ASSERT_TRUE(f.alice->waitFor("AcceptSend"));
    struct Bad {
        const char* what;
        qint64 offset;
        QByteArray raw;
        QByteArray length;
    };
    // Each bad chunk is sent on its own and must not reach bob; past the size declares 20000
    // against the offered 10000. The valid first chunk at 837 shows the transfer survived them
    // all.
    const QList<Bad> bad = {
        {"offset not 0", 100, QByteArray(100, 'a'), {}},
        {"length above the data", 0, QByteArray(100, 'a'), "101"},
        {"length below the data", 0, QByteArray(100, 'a'), "99"},
        {"longer than a chunk", 0, QByteArray(3072, 'a'), {}},
        {"past the size", 0, QByteArray(100, 'a'), "20000"},
        {"length not a number", 0, QByteArray(100, 'a'), "x"},
    };
    for (const Bad& b : bad) {
        f.chunk(*f.alice, "alice", "a.bin", b.offset, b.raw, b.length);
        EXPECT_FALSE(f.bob->receives("SendFile", {}, 100)) << b.what;
    }
    // Carol cannot push chunks into alice's transfer in alice's name.
    f.chunk(*f.carol, "alice", "a.bin", 0, QByteArray(100, 'c'));
    EXPECT_FALSE(f.bob->receives("SendFile", {}, 100));

    f.chunk(*f.alice, "alice", "a.bin", 0, QByteArray(100, 'a'));
    ASSERT_TRUE(f.bob->waitFor("SendFile", Field(5, "0")));
    // One chunk in flight: the next is dropped until the receiver acknowledges.
    f.chunk(*f.alice, "alice", "a.bin", 100, QByteArray(100, 'a'));
    EXPECT_FALSE(f.bob->receives("SendFile", {}, 100));
    // An acknowledgement from carol in bob's name, and one beyond the size, are dropped.
    f.carol->send("GotChunk", {"alice", "bob", "a.bin", "10000", "12345", "100"});
    f.bob->send("GotChunk", {"alice", "bob", "a.bin", "10000", "12345", "10001"});
    EXPECT_FALSE(f.alice->receives("GotChunk", {}, 100));
    f.bob->send("GotChunk", {"alice", "bob", "a.bin", "10000", "12345", "100"});
    // bob's own acknowledgement of 100 bytes is relayed, after which the next chunk may start at
    // that offset.
    EXPECT_TRUE(f.alice->waitFor("GotChunk", Field(6, "100")));
    f.chunk(*f.alice, "alice", "a.bin", 100, QByteArray(100, 'a'));
    EXPECT_TRUE(f.bob->waitFor("SendFile", Field(5, "100")));
}

TEST(ServerTransfers, EitherPartyStopsTheTransfer) {
    Users f;
    f.offerAndAccept("a.bin", "10000");
    f.bob->send("StopSend", {"alice", "bob", "a.bin", "10000", "12345"});
    auto stop = f.alice->waitFor("StopSend");
    ASSERT_TRUE(stop);
    // Fields 1 and 2 keep the sender-then-receiver order whichever party stopped the transfer.
    EXPECT_EQ(stop->field(1), "alice");
    EXPECT_EQ(stop->field(2), "bob");
    EXPECT_EQ(stop->field(3), "a.bin");
    // Gone from the relay: its chunks are dropped now.
    f.chunk(*f.alice, "alice", "a.bin", 0, QByteArray(10, 'a'));
    EXPECT_FALSE(f.bob->receives("SendFile", {}, 100));

    f.offerAndAccept("b.bin", "10000");
    f.alice->send("StopSend", {"alice", "bob", "b.bin", "10000", "12345"});
    EXPECT_TRUE(f.bob->waitFor("StopSend", Field(3, "b.bin")));
    // A third user cannot stop other people's transfers.
    f.offerAndAccept("c.bin", "10000");
    f.carol->send("StopSend", {"alice", "bob", "c.bin", "10000", "12345"});
    // carol's stop reaches neither party, and c.bin stays open.
    EXPECT_FALSE(f.alice->receives("StopSend", {}, 100));
    EXPECT_FALSE(f.bob->receives("StopSend", {}, 100));
}

TEST(ServerTransfers, APartyThatLeavesEndsItsTransfers) {
    struct Case {
        const char* what;
        bool senderLeaves;
    };
    // Each case builds a fresh Users, so both runs start with no open transfers.
    for (const Case c : {Case{"receiver leaves", false}, Case{"sender leaves", true}}) {
        Users f;
        f.offerAndAccept("a.bin", "10000");
        // Complete transfers are over for both sides: an empty file by its acceptance, a small one by the
        // acknowledgement of its last byte.
        f.offerAndAccept("empty.txt", "0");
        f.offerAndAccept("done.bin", "3");
        f.alice->send("SendFile", {"alice", "bob", "done.bin", "3", "0", "3", "12345", "abc"});
        ASSERT_TRUE(f.bob->waitFor("SendFile", Field(3, "done.bin")));
        f.bob->send("GotChunk", {"alice", "bob", "done.bin", "3", "12345", "3"});
        ASSERT_TRUE(f.alice->waitFor("GotChunk", Field(3, "done.bin")));
        // pending.bin is offered but never accepted, yet it too must be stopped when a party
        // leaves.
        f.alice->send("RequestSend", {"alice", "bob", "pending.bin", "5", "0"});
        ASSERT_TRUE(f.bob->waitFor("RequestSend", Field(3, "pending.bin")));
        TestClient& stays = c.senderLeaves ? *f.bob : *f.alice;
        (c.senderLeaves ? f.alice : f.bob)->disconnect();
        auto first = stays.waitFor("StopSend", Field(3, "a.bin"));
        ASSERT_TRUE(first) << c.what;
        EXPECT_EQ(first->field(1), "alice");
        EXPECT_EQ(first->field(2), "bob");
        EXPECT_TRUE(stays.waitFor("StopSend", Field(3, "pending.bin"))) << c.what;
        // Any further StopSend, for example for empty.txt or done.bin, fails the test, and the
        // first one is printed.
        const QList<korvex::net::ParsedCommand> others = stays.takeAll("StopSend");
        EXPECT_TRUE(others.isEmpty()) << c.what << ": " << others.value(0).field(3).constData();
        // Afterwards the relay holds no transfers at all, the completed ones included.
        EXPECT_EQ(f.server().transfers().openCount(), 0) << c.what;
    }
}

TEST(ServerTransfers, OpenTransfersPerSenderAreBounded) {
    Users f;
    const int limit = korvex::server::TransferRelay::kMaxOpenPerSender;
    for (int i = 0; i < limit; ++i)
        f.alice->send("RequestSend", {"alice", "bob", "f" + QByteArray::number(i), "10", "0"});
    for (int i = 0; i < limit; ++i)
        ASSERT_TRUE(f.bob->waitFor("RequestSend", Field(3, "f" + QByteArray::number(i))));
    // One offer past the limit is refused with StopSend to alice and never reaches bob.
    f.alice->send("RequestSend", {"alice", "bob", "one-more", "10", "0"});
    EXPECT_TRUE(f.alice->waitFor("StopSend", Field(3, "one-more")));
    EXPECT_FALSE(f.bob->receives("RequestSend", {}, 100));
    // A new offer of a name already offered replaces that transfer and does not count twice.
    f.alice->send("RequestSend", {"alice", "bob", "f0", "10", "0"});
    EXPECT_TRUE(f.bob->waitFor("RequestSend", Field(3, "f0")));
}

TEST(ServerTransfers, EscapedChunkSizes) {
    using korvex::server::TransferRelay;
    // Six raw bytes, three of which must be escaped; unescapedSize of the escaped form gives back
    // 6.
    EXPECT_EQ(TransferRelay::unescapedSize(escapeChunk(QByteArray("\xDA\x9A\x9C"
                                                                  "abc",
                                                                  6))),
              6);
    // Input that ends in 0xDA with nothing after it gives -1.
    EXPECT_EQ(TransferRelay::unescapedSize(QByteArray("ab\xDA")), -1);
    // Empty input has an unescaped size of 0.
    EXPECT_EQ(TransferRelay::unescapedSize({}), 0);
}

} // namespace
