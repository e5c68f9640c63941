// The server's voicemail store through the protocol: uploads to "(voicemail)", delivery and notices, the
// list, downloads of the audio parts, deletion, and what it refuses.
#include "server/Voicemail.h"

#include "net/Clock.h"
#include "net/Command.h"
#include "server/Schema.h"
#include "support/ServerFixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

using korvex::net::escapeChunk;
using korvex::net::ParsedCommand;
using korvex::net::unescapeChunk;
using korvex::server::Storage;
using korvex::server::VoicemailService;
using korvex::testing::Field;
using korvex::testing::ServerFixture;
using korvex::testing::TestClient;

namespace {

namespace net = korvex::net;

// Audio with every byte value, so the reserved bytes of the protocol travel through chunks both ways.
QByteArray audio(const char* tag, int size) {
    QByteArray out = QByteArray("RIFF") + tag;
    for (int i = 0; out.size() < size; ++i)
        out += char((i * 7 + 3) & 0xFF);
    return out.left(size);
}

void putName(QByteArray& out, int at, const QByteArray& name) {
    out[at] = char(name.size());
    out.replace(at + 1, name.size(), name);
}

void putInt(QByteArray& out, int at, qint32 value) {
    qToLittleEndian(value, out.data() + at);
}

// A package laid out by hand: 683-byte header (sender, subject, L, H, seconds, R), R records, the two parts.
QByteArray package(const QByteArray& sender, const QByteArray& subject, const QList<QByteArray>& recipients,
                   const QByteArray& low, const QByteArray& high, int seconds = 7) {
    QByteArray out(683, '\0');
    putName(out, 0, sender);
    putName(out, 34, subject);
    putInt(out, 155, qint32(low.size()));
    putInt(out, 159, qint32(high.size()));
    putInt(out, 163, seconds);
    putInt(out, 167, qint32(recipients.size()));
    for (const QByteArray& r : recipients) {
        QByteArray record(34, '\0');
        putName(record, 0, r);
        out += record;
    }
    return out + low + high;
}

struct Store : ServerFixture {
    Store() {
        net::Clock::install(&clock);
        for (const char* n : {"alice", "bob", "carol"})
            addUser(n);
        addUser("moderator", 2);
        addUser("admin", 3);
    }
    ~Store() { net::Clock::install(nullptr); }

    QString folder() const { return QDir(dataDir()).filePath("voicemail"); }
    QStringList files(const QString& pattern) const {
        return QDir(folder()).entryList({pattern}, QDir::Files | QDir::Hidden);
    }
    // Uploads in progress, each holding its temporary file (unnamed where the file system allows it, so that
    // the folder cannot show it).
    int uploads() { return server().voicemail().openUploads(); }
    qint64 id(const QByteArray& nick) { return server().store().findAccount(nick)->id; }
    int messagesOf(const QByteArray& nick) {
        return int(server().voicemail().storage().messagesOf(id(nick)).size());
    }

    // Offers and sends bytes to "(voicemail)" as the recorder's transfer does; false when the store stops it.
    bool upload(TestClient& c, const QByteArray& nick, const QByteArray& name, const QByteArray& bytes) {
        const QByteArray size = QByteArray::number(bytes.size());
        c.send("RequestSend", {nick, "(voicemail)", name, size, "3141592653"});
        auto accepted = c.waitFor("AcceptSend", Field(3, name), 3000);
        if (!accepted) return false;
        EXPECT_EQ(accepted->field(2), "(voicemail)");
        EXPECT_EQ(accepted->field(4), size);
        for (qint64 offset = 0; offset < bytes.size();) {
            const QByteArray chunk = bytes.mid(offset, 3071);
            c.send("SendFile", {nick, "(voicemail)", name, size, QByteArray::number(offset),
                                QByteArray::number(chunk.size()), "-1153374643", escapeChunk(chunk)});
            auto ack = c.waitFor("GotChunk", Field(3, name), 3000);
            if (!ack) return false;
            offset += chunk.size();
            EXPECT_EQ(ack->field(6), QByteArray::number(offset));
        }
        return true;
    }

    // Downloads one part as the inbox does: "GotChunk" with the bytes so far until they reach the size.
    QByteArray download(TestClient& c, const QByteArray& nick, const QByteArray& name, qint64 size) {
        QByteArray got;
        while (got.size() < size) {
            c.send("GotChunk", {"(voicemail)", nick, name, QByteArray::number(size), "0",
                                QByteArray::number(got.size())});
            auto chunk = c.waitFor("SendFile", Field(3, name), 3000);
            if (!chunk) {
                ADD_FAILURE() << "no chunk at " << got.size() << " of " << name.constData();
                return got;
            }
            EXPECT_EQ(chunk->field(1), "(voicemail)");
            EXPECT_EQ(chunk->field(5), QByteArray::number(got.size()));
            const QByteArray data = unescapeChunk(chunk->field(8));
            EXPECT_LE(data.size(), 3071);
            EXPECT_EQ(chunk->field(6), QByteArray::number(data.size()));
            if (data.isEmpty()) return got;
            got += data;
        }
        c.send("GotChunk",
               {"(voicemail)", nick, name, QByteArray::number(size), "0", QByteArray::number(size)});
        EXPECT_FALSE(c.receives("SendFile", Field(3, name), 100)) << "a chunk past the end";
        return got;
    }

    net::ManualClock clock; // 2026-01-01 12:00 local time: day 46023.5
};

// Field values of a list line, by number.
QMap<int, QByteArray> fields(const ParsedCommand& cmd) {
    QMap<int, QByteArray> out;
    for (int i = 1; i <= 10; ++i)
        out[i] = cmd.field(i);
    return out;
}

TEST(ServerVoicemail, DeliveredListedDownloadedAndDeletedAcrossARestart) {
    Store f;
    auto alice = f.loggedOn("alice");
    auto bob = f.loggedOn("bob");
    const QByteArray low = audio("lo", 7000), high = audio("hi", 9300);
    // The package's sender field is not trusted; bob named twice in other spellings, an unknown name, carol
    // offline.
    ASSERT_TRUE(
        f.upload(*alice, "alice", "vm~alice~2026010112000000",
                 package("mallory", "Lunch \x9A at one", {"bob", "CAROL", "nobody", "Bob"}, low, high, 12)));

    auto notice = bob->waitFor("RGetVoiceMail");
    ASSERT_TRUE(notice);
    const QByteArray bobsNumber = notice->field(1);
    EXPECT_GT(bobsNumber.toLongLong(), 0);
    EXPECT_EQ(fields(*notice), (QMap<int, QByteArray>{{1, bobsNumber},
                                                      {2, "alice"},
                                                      {3, "46023.5"},
                                                      {4, "Lunch   at one"},
                                                      {5, "7000"},
                                                      {6, "9300"},
                                                      {7, "12"},
                                                      {8, "0"},
                                                      {9, "0"},
                                                      {10, "1"}}));
    EXPECT_FALSE(bob->receives("RGetVoiceMail", {}, 200)) << "bob is one recipient, however often named";
    EXPECT_FALSE(alice->receives("RGetVoiceMail", {}, 0));
    EXPECT_EQ(f.uploads(), 0) << "the finished upload's file is gone";
    EXPECT_EQ(f.files("upload-*").size(), 0);

    // Nothing is lost by a restart; carol, offline at the time, finds hers in the list.
    alice.reset();
    bob.reset();
    f.restart();
    f.clock.advance(6 * 3600 * 1000);
    auto carol = f.loggedOn("carol");
    carol->send("GetVoiceMail", {"carol", "0"});
    auto listed = carol->waitFor("RGetVoiceMail");
    ASSERT_TRUE(listed);
    const QByteArray number = listed->field(1);
    EXPECT_NE(number, bobsNumber);
    EXPECT_EQ(listed->field(2), "alice");
    EXPECT_EQ(listed->field(10), "0");
    EXPECT_FALSE(carol->receives("RGetVoiceMail", {}, 100));

    EXPECT_EQ(f.download(*carol, "carol", "vmlo_" + number + ".wav", 7000), low);
    EXPECT_EQ(f.download(*carol, "carol", "VMHI_" + number + ".WAV", 9300), high);
    carol->send("GetVoiceMail", {"carol", "0"});
    auto heard = carol->waitFor("RGetVoiceMail");
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->field(8), "1");
    EXPECT_EQ(heard->field(9), "46023.75");

    carol->send("DeleteVoiceMail", {"carol", number});
    auto deleted = carol->waitFor("RDeleteVoiceMail");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->field(1), "carol");
    EXPECT_EQ(deleted->field(2), number);
    carol->send("DeleteVoiceMail", {"carol", number}); // the client may send it twice
    EXPECT_FALSE(carol->receives("RDeleteVoiceMail", {}, 200));
    carol->send("GetVoiceMail", {"carol", "0"});
    EXPECT_FALSE(carol->receives("RGetVoiceMail", {}, 200));

    // bob's copy shares the audio and outlives carol's; the files go with the last message.
    bob = f.loggedOn("bob");
    EXPECT_EQ(f.download(*bob, "bob", "vmhi_" + bobsNumber + ".wav", 9300), high);
    EXPECT_EQ(f.files("*.wav").size(), 2);
    bob->send("DeleteVoiceMail", {"bob", bobsNumber});
    EXPECT_TRUE(bob->waitFor("RDeleteVoiceMail", Field(2, bobsNumber)));
    EXPECT_EQ(f.files("*").size(), 0);
}

TEST(ServerVoicemail, ARestartClearsWhatAnInterruptedRunLeft) {
    Store f;
    auto alice = f.loggedOn("alice");
    ASSERT_TRUE(f.upload(*alice, "alice", "kept", package("alice", "s", {"bob"}, audio("lo", 800), {})));
    const QStringList kept = f.files("*.wav");
    ASSERT_EQ(kept.size(), 1);
    alice.reset();
    // An upload, audio of a package the database does not know, half-written audio of either.
    for (const QString& name :
         QStringList{"upload-Ab12Cd.part", "987_lo.wav", "987_hi.wav.XyZ123", kept[0] + ".a1B2c3"}) {
        QFile stray(QDir(f.folder()).filePath(name));
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    }
    QFile foreign(QDir(f.folder()).filePath("README.txt")); // not the store's: left alone
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    f.restart();
    EXPECT_EQ(f.files("*"), (QStringList{kept[0], "README.txt"}));
}

// Packages that are no package, or claim what their bytes do not hold: the upload itself completes (the
// client has recorded its sent item), but nothing is delivered, and the store goes on serving.
TEST(ServerVoicemail, HostilePackagesAreRefusedOnCompletion) {
    Store f;
    auto alice = f.loggedOn("alice");
    auto bob = f.loggedOn("bob");
    const QByteArray low = audio("lo", 1000), high = audio("hi", 500);
    const QByteArray valid = package("alice", "subject", {"bob", "carol"}, low, high);
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> change;
    };
    const QList<Case> cases = {
        {"sender length byte 34", [](QByteArray& p) { p[0] = 34; }},
        {"subject length byte 121", [](QByteArray& p) { p[34] = 121; }},
        {"recipient length byte 34", [](QByteArray& p) { p[683] = 34; }},
        {"second recipient length byte 255", [](QByteArray& p) { p[683 + 34] = char(255); }},
        {"no recipients", [](QByteArray& p) { putInt(p, 167, 0); }},
        {"2^31 recipients", [](QByteArray& p) { putInt(p, 167, qint32(0x80000000u)); }},
        {"2^31 - 1 recipients", [](QByteArray& p) { putInt(p, 167, 0x7FFFFFFF); }},
        {"501 recipients", [](QByteArray& p) { putInt(p, 167, 501); }},
        {"one recipient fewer than records", [](QByteArray& p) { putInt(p, 167, 1); }},
        {"low size one too many", [](QByteArray& p) { putInt(p, 155, 1001); }},
        {"high size one too few", [](QByteArray& p) { putInt(p, 159, 499); }},
        {"negative low size, sum right",
         [](QByteArray& p) {
             putInt(p, 155, -1);
             putInt(p, 159, 1501);
         }},
        {"sizes wrapping 32 bits",
         [](QByteArray& p) {
             putInt(p, 155, 0x7FFFFFFF);
             putInt(p, 159, qint32(0x80000000u) + 1501 + 1);
         }},
        {"no audio",
         [](QByteArray& p) {
             putInt(p, 155, 0);
             putInt(p, 159, 0);
             p.chop(1500);
         }},
        {"only unknown recipients",
         [](QByteArray& p) {
             p.replace(683, 68, QByteArray(68, '\0'));
             putName(p, 683, "nobody");
             putName(p, 683 + 34, "");
         }},
        {"header cut short", [](QByteArray& p) { p = p.left(600) + p.mid(683); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        QByteArray bytes = valid;
        c.change(bytes);
        const QByteArray name = "vm~alice~hostile_" + QByteArray::number(++n);
        EXPECT_TRUE(f.upload(*alice, "alice", name, bytes)) << c.what;
        EXPECT_FALSE(bob->receives("RGetVoiceMail", {}, 50)) << c.what;
    }
    EXPECT_EQ(f.messagesOf("bob") + f.messagesOf("carol"), 0);
    EXPECT_EQ(f.files("*").size(), 0) << "no audio, no upload file kept";

    ASSERT_TRUE(f.upload(*alice, "alice", "vm~alice~fine", valid));
    EXPECT_TRUE(bob->waitFor("RGetVoiceMail", Field(10, "1")));
    EXPECT_EQ(f.messagesOf("carol"), 1);
}

// Offers and chunks the store stops at once with "StopSend"; the temporary file goes with them.
TEST(ServerVoicemail, UploadsOutOfBoundsAreStopped) {
    Store f;
    auto alice = f.loggedOn("alice");
    const QByteArray bytes = package("alice", "s", {"bob"}, audio("lo", 5000), {});
    const QByteArray size = QByteArray::number(bytes.size());
    const auto stopped = [&](const QByteArray& name) {
        auto stop = alice->waitFor("StopSend", Field(3, name), 2000);
        return stop && stop->field(2) == "(voicemail)";
    };

    struct Offer {
        const char* what;
        QByteArray name, size;
    };
    for (const Offer& o : QList<Offer>{{"above 8 MiB", "big", QByteArray::number(8 * 1024 * 1024 + 1)},
                                       {"2^40 bytes", "huge", "1099511627776"},
                                       {"negative", "neg", "-5"},
                                       {"empty", "empty", "0"},
                                       {"not a number", "nan", "12e3"},
                                       {"folder in the name", "../vm", size},
                                       {"slash", "a/vm", size},
                                       {"backslash", "a\\vm", size}}) {
        alice->send("RequestSend", {"alice", "(voicemail)", o.name, o.size, "0"});
        EXPECT_TRUE(stopped(o.name)) << o.what;
        EXPECT_FALSE(alice->receives("AcceptSend", {}, 0)) << o.what;
    }
    // Exactly the limit is accepted.
    alice->send("RequestSend", {"alice", "(voicemail)", "limit", QByteArray::number(8 * 1024 * 1024), "0"});
    EXPECT_TRUE(alice->waitFor("AcceptSend", Field(3, "limit")));
    alice->send("StopSend", {"alice", "(voicemail)", "limit", "0", "0"});

    struct Chunk {
        const char* what;
        QByteArray offset, length, data;
    };
    const QByteArray first = bytes.left(3071);
    for (const Chunk& c : QList<Chunk>{{"offset past the stored bytes", "3071", "3071", first},
                                       {"offset before them", "0", "3071", first},
                                       {"offset not a number", "x", "3071", first},
                                       {"length not matching the data", "3071", "3000", first},
                                       {"length above a chunk", "3071", "3072", first + "z"},
                                       {"past the size", "3071", "3071", first}}) {
        const QByteArray name = QByteArray("chunks-") + c.what;
        alice->send("RequestSend", {"alice", "(voicemail)", name, size, "0"});
        ASSERT_TRUE(alice->waitFor("AcceptSend", Field(3, name)));
        alice->send("SendFile", {"alice", "(voicemail)", name, size, "0", "3071", "0", escapeChunk(first)});
        ASSERT_TRUE(alice->waitFor("GotChunk", Field(6, "3071")));
        EXPECT_EQ(f.uploads(), 1) << c.what;
        alice->send("SendFile",
                    {"alice", "(voicemail)", name, size, c.offset, c.length, "0", escapeChunk(c.data)});
        EXPECT_TRUE(stopped(name)) << c.what;
        EXPECT_EQ(f.uploads(), 0) << c.what;
        // The upload is over: its next chunk finds nothing.
        alice->send("SendFile",
                    {"alice", "(voicemail)", name, size, "3071", "1929", "0", escapeChunk(bytes.mid(3071))});
        EXPECT_FALSE(alice->receives("GotChunk", {}, 50)) << c.what;
    }
    EXPECT_EQ(f.messagesOf("bob"), 0);
    EXPECT_EQ(f.server().voicemail().openUploads(), 0);
}

TEST(ServerVoicemail, CancelledOrAbandonedUploadsLeaveNothing) {
    Store f;
    const QByteArray bytes = package("alice", "s", {"bob"}, audio("lo", 5000), {});
    const QByteArray size = QByteArray::number(bytes.size());
    auto alice = f.loggedOn("alice");
    auto begin = [&](TestClient& c, const QByteArray& name) {
        c.send("RequestSend", {"alice", "(voicemail)", name, size, "0"});
        ASSERT_TRUE(c.waitFor("AcceptSend", Field(3, name)));
        c.send("SendFile",
               {"alice", "(voicemail)", name, size, "0", "3071", "0", escapeChunk(bytes.left(3071))});
        ASSERT_TRUE(c.waitFor("GotChunk", Field(3, name)));
    };
    begin(*alice, "cancelled");
    EXPECT_EQ(f.uploads(), 1);
    alice->send("StopSend", {"alice", "(voicemail)", "Cancelled", size, "0"});
    QTest::qWait(100);
    EXPECT_EQ(f.uploads(), 0) << "cancelled";

    begin(*alice, "abandoned");
    alice.reset(); // the connection ends
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.uploads() == 0; }, 2000)) << "disconnect";
    EXPECT_EQ(f.files("*").size(), 0);

    // At most four uploads at a time per connection.
    alice = f.loggedOn("alice");
    for (int i = 1; i <= 4; ++i) {
        alice->send("RequestSend", {"alice", "(voicemail)", "open" + QByteArray::number(i), size, "0"});
        EXPECT_TRUE(alice->waitFor("AcceptSend", Field(3, "open" + QByteArray::number(i))));
    }
    alice->send("RequestSend", {"alice", "(voicemail)", "open5", size, "0"});
    EXPECT_TRUE(alice->waitFor("StopSend", Field(3, "open5")));
    EXPECT_EQ(f.messagesOf("bob"), 0);
}

TEST(ServerVoicemail, AllUsersOnlyFromModeratorsAndAdministrators) {
    struct Case {
        const char* sender;
        QList<QByteArray> recipients;
        QList<QByteArray> reached;
    };
    const QList<Case> cases = {
        {"admin", {"(all)"}, {"alice", "bob", "carol", "moderator"}},
        {"moderator", {"(ALL)", "bob"}, {"alice", "bob", "carol", "admin"}},
        {"alice", {"(all)"}, {}},
        {"alice", {"(all)", "carol"}, {"carol"}},
    };
    for (const Case& c : cases) {
        Store f;
        auto sender = f.loggedOn(c.sender);
        auto bob = f.loggedOn("bob");
        ASSERT_TRUE(f.upload(*sender, c.sender, "vm~to-all",
                             package(c.sender, "news", c.recipients, audio("lo", 900), {})));
        QTest::qWait(100);
        QList<QByteArray> reached;
        for (const char* n : {"alice", "bob", "carol", "moderator", "admin"}) {
            const int count = f.messagesOf(n);
            EXPECT_LE(count, 1) << c.sender << " to " << n;
            if (count) reached << n;
        }
        EXPECT_EQ(reached, c.reached) << c.sender;
        EXPECT_EQ(bob->takeAll("RGetVoiceMail").size(), c.reached.contains("bob") ? 1 : 0) << c.sender;
    }
}

// Another user's message, a message that is not there and a part that is not there: no byte of audio, and no
// deletion.
TEST(ServerVoicemail, OnlyTheRecipientReachesAMessage) {
    Store f;
    auto alice = f.loggedOn("alice");
    ASSERT_TRUE(f.upload(*alice, "alice", "vm~1", package("alice", "s", {"bob"}, audio("lo", 4000), {})));
    const QByteArray number =
        QByteArray::number(f.server().voicemail().storage().messagesOf(f.id("bob"))[0].number);
    auto carol = f.loggedOn("carol");

    struct Ask {
        const char* what;
        TestClient* from;
        QList<QByteArray> fields; // of "GotChunk"
        bool stopped;             // answered with "StopSend" (a forged receiver is only logged)
    };
    const QList<Ask> asks = {
        {"another user's message",
         carol.get(),
         {"(voicemail)", "carol", "vmlo_" + number + ".wav", "4000", "0", "0"},
         true},
        {"forged receiver",
         carol.get(),
         {"(voicemail)", "bob", "vmlo_" + number + ".wav", "4000", "0", "0"},
         false},
        {"unknown number", alice.get(), {"(voicemail)", "alice", "vmlo_999.wav", "4000", "0", "0"}, true},
        {"number 0", alice.get(), {"(voicemail)", "alice", "vmlo_0.wav", "4000", "0", "0"}, true},
        {"not a part name", alice.get(), {"(voicemail)", "alice", "../1_lo.wav", "4000", "0", "0"}, true},
        {"sender's own sent message",
         alice.get(),
         {"(voicemail)", "alice", "vmlo_" + number + ".wav", "4000", "0", "0"},
         true},
    };
    for (const Ask& a : asks) {
        a.from->send(korvex::net::makeCommand("GotChunk", a.fields.constData(), a.fields.size()));
        EXPECT_FALSE(a.from->receives("SendFile", {}, 150)) << a.what;
        EXPECT_EQ(a.from->takeAll("StopSend").size(), a.stopped ? 1 : 0) << a.what;
    }
    carol->send("DeleteVoiceMail", {"carol", number});
    carol->send("DeleteVoiceMail", {"bob", number});
    EXPECT_FALSE(carol->receives("RDeleteVoiceMail", {}, 200));
    EXPECT_EQ(f.messagesOf("bob"), 1);

    // bob's own: a part it lacks, and a count beyond the size, are stopped too.
    auto bob = f.loggedOn("bob");
    bob->send("GotChunk", {"(voicemail)", "bob", "vmhi_" + number + ".wav", "0", "0", "0"});
    EXPECT_TRUE(bob->waitFor("StopSend", Field(3, "vmhi_" + number + ".wav")));
    bob->send("GotChunk", {"(voicemail)", "bob", "vmlo_" + number + ".wav", "4000", "0", "4001"});
    EXPECT_TRUE(bob->waitFor("StopSend", Field(3, "vmlo_" + number + ".wav")));
    EXPECT_FALSE(bob->receives("SendFile", {}, 0));
    EXPECT_EQ(f.download(*bob, "bob", "vmlo_" + number + ".wav", 4000), audio("lo", 4000));
}

// A database of the first schema, whose voicemail table no server wrote, keeps its accounts and takes
// messages.
TEST(ServerVoicemail, AnOlderDatabaseIsMigrated) {
    QTemporaryDir dir;
    const QString path = dir.filePath("old.sqlite");
    {
        auto db = QSqlDatabase::addDatabase("QSQLITE", "old");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& sql : korvex::server::schemaMigrations()[0])
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
        ASSERT_TRUE(q.exec("PRAGMA user_version = 1"));
        ASSERT_TRUE(q.exec("INSERT INTO users (nick, password_hash) VALUES ('alice', 'x'), ('bob', 'y')"));
        db.close();
    }
    QSqlDatabase::removeDatabase("old");
    Storage s;
    s.open(path);
    EXPECT_EQ(s.schemaVersion(), Storage::latestSchemaVersion());
    ASSERT_TRUE(s.findAccount("BOB"));
    korvex::server::VoicemailStorage store(s);
    store.open(dir.filePath("voicemail"));
    const QByteArray bytes = package("alice", "s", {"bob"}, audio("lo", 100), {});
    QBuffer buffer;
    buffer.setData(bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QString error;
    const auto header = korvex::formats::parseVoicemailPackage(bytes, bytes.size(), &error);
    ASSERT_TRUE(header) << error.toStdString();
    const qint64 bob = s.findAccount("bob")->id;
    const auto numbers = store.add(buffer, *header, "alice", 1, {bob});
    ASSERT_EQ(numbers.size(), 1);
    EXPECT_EQ(store.messagesOf(bob).size(), 1);
    EXPECT_EQ(
        QFile(store.audioPath(store.messagesOf(bob)[0].packageId, korvex::server::VoicemailPart::Low)).size(),
        100);
}

} // namespace
