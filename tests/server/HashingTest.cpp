// Password hashing runs off the event-loop thread: a connection whose password is being checked waits with
// its later commands, everybody else is served meanwhile, and the failed-logon throttle counts checks under
// way.
#include "net/Frame.h"
#include "server/Passwords.h"
#include "support/ServerFixture.h"

#include <QTest>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using korvex::net::makeCommand;
using korvex::testing::Field;
using korvex::testing::ServerFixture;
using korvex::testing::TestClient;

namespace {

// The real hasher behind a gate the test opens: while it is shut, every hash waits on the pool's thread.
class GatedHasher : public korvex::server::PasswordHasher {
public:
    QByteArray hash(const QByteArray& password) const override {
        pass();
        return m_inner.hash(password);
    }
    bool verify(const QByteArray& hash, const QByteArray& password) const override {
        pass();
        return m_inner.verify(hash, password);
    }
    void shut() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    int started() const { return m_started; }

private:
    void pass() const {
        ++m_started;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

    korvex::server::Passwords m_inner{true};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_open = true;
    mutable std::atomic<int> m_started{0};
};

// Declared after the fixture, so the gate opens before the server waits for its hashing threads.
struct OpenOnExit {
    GatedHasher& gate;
    ~OpenOnExit() { gate.open(); }
};

// The names of the commands in the inbox that are among `names`, in arrival order.
QList<QByteArray> arrived(const TestClient& c, const QList<QByteArray>& names) {
    QList<QByteArray> out;
    for (const auto& cmd : c.inbox())
        if (names.contains(cmd.name)) out << cmd.name;
    return out;
}

TEST(ServerHashing, OthersAreServedWhileAPasswordIsCheckedAndTheCheckedConnectionKeepsItsOrder) {
    struct Case {
        const char* name;
        bool loggedOnFirst;
        QByteArray commands;           // one frame: the hashing command and a command that depends on it
        QList<QByteArray> answers;     // in this order, followed by RGetVersion from a later frame
        QList<QByteArray> firstFields; // field 1 of each answer
    } cases[] = {
        {"logon then own profile",
         false,
         makeCommand("Login", {"alice", "secret1", "", ""}) + makeCommand("GetInfo", {"alice"}),
         {"RLogin", "RGetInfo"},
         {"OK", "alice"}},
        {"registration then logon as the new user",
         false,
         makeCommand("NewUser", {"newbie", "secret2", "49", "Female", "30", "", "", ""}) +
             makeCommand("Login", {"newbie", "secret2", "", ""}),
         {"RNewUser", "RLogin"},
         {"OK", "OK"}},
        {"password change then profile",
         true,
         makeCommand("SetInfo", {"alice", "", "44", "Female", "31", "changed1", "0", "N"}) +
             makeCommand("GetInfo", {"alice"}),
         {"RSetInfo", "RGetInfo"},
         {"alice", "alice"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ServerFixture f;
        auto gate = std::make_shared<GatedHasher>();
        f.server().setPasswordHasher(gate);
        OpenOnExit opener{*gate};
        f.addUser("alice");
        f.addUser("bob");
        auto bob = f.loggedOn("bob");
        auto c = tc.loggedOnFirst ? f.loggedOn("alice") : f.connect();
        c->clearInbox();
        const int before = gate->started();

        gate->shut();
        c->send(tc.commands);
        c->send(makeCommand("GetVersion"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->started() > before; }, 5000));
        // The hash is held on its thread: bob is answered, the checked connection is not, not even for the
        // command of its later frame that needs no password.
        bob->send(makeCommand("GetVersion"));
        ASSERT_TRUE(bob->waitFor("RGetVersion"));
        QList<QByteArray> names = tc.answers;
        names << "RGetVersion";
        EXPECT_TRUE(arrived(*c, names).isEmpty());

        gate->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return arrived(*c, names).size() == names.size(); }, 5000))
            << arrived(*c, names).join(' ').constData();
        EXPECT_EQ(arrived(*c, names), names);
        for (int i = 0; i < tc.answers.size(); ++i)
            EXPECT_TRUE(c->waitFor(tc.answers[i], Field(1, tc.firstFields[i]), 0))
                << tc.answers[i].constData();
    }
}

TEST(ServerHashing, ChecksUnderWayCountAgainstTheFailedLogonLimit) {
    auto config = ServerFixture::defaultConfig();
    config.maxFailedLogons = 3;
    config.passwordHashThreads = 5; // threads for every guess: only the throttle may hold them back
    ServerFixture f(config);
    auto gate = std::make_shared<GatedHasher>();
    f.server().setPasswordHasher(gate);
    OpenOnExit opener{*gate};
    f.addUser("alice");

    // Five connections from one address guess at once: only as many checks as the limit may run.
    gate->shut();
    std::vector<std::unique_ptr<TestClient>> guessers;
    for (int i = 0; i < 5; ++i) {
        guessers.push_back(f.connect());
        guessers.back()->send("Login", {"alice", "guess" + QByteArray::number(i), "", ""});
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->started() == 3; }, 5000));
    gate->open();
    int wrong = 0, throttled = 0;
    for (auto& g : guessers) {
        auto r = g->waitFor("RLogin");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->field(1), "NO");
        wrong += r->field(2) == "Wrong nickname or password.";
        throttled += r->field(2) == "Too many failed logons. Please try again later.";
    }
    EXPECT_EQ(wrong, 3);
    EXPECT_EQ(throttled, 2);
    EXPECT_EQ(gate->started(), 3);
    // The right password is not checked either until the window ends.
    EXPECT_FALSE(f.connect()->login("alice", "secret1"));
    EXPECT_EQ(gate->started(), 3);
}

TEST(ServerHashing, AConnectionThatGoesAwayDuringItsCheckLeavesNothingBehind) {
    auto config = ServerFixture::defaultConfig();
    config.maxFailedLogons = 1; // a check left counted as under way would hold every later logon
    ServerFixture f(config);
    auto gate = std::make_shared<GatedHasher>();
    f.server().setPasswordHasher(gate);
    OpenOnExit opener{*gate};
    f.addUser("alice");

    gate->shut();
    {
        auto c = f.connect();
        c->send(makeCommand("Login", {"alice", "secret1", "", ""}) + makeCommand("GetInfo", {"alice"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->started() == 1; }, 5000));
        c->disconnect();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.server().sessionCount() == 0; }, 5000));
    gate->open(); // the check's answer comes back to a connection that no longer exists
    auto again = f.loggedOn("alice");
    EXPECT_EQ(f.server().onlineCount(), 1);
}

} // namespace

namespace {

TEST(ServerHashing, AConnectionThatFloodsWhileItsPasswordIsCheckedIsClosed) {
    auto config = ServerFixture::defaultConfig();
    config.maxFrameBytes = 4096; // also the most a connection may send while it waits
    ServerFixture f(config);
    auto gate = std::make_shared<GatedHasher>();
    f.server().setPasswordHasher(gate);
    OpenOnExit opener{*gate};
    f.addUser("alice");

    gate->shut();
    auto c = f.connect();
    c->send("Login", {"alice", "secret1", "", ""});
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->started() == 1; }, 5000));
    // Each frame is within the limit; together they are not.
    const QByteArray padded = korvex::net::prefixLength(QByteArray(1000, 'x'));
    for (int i = 0; i < 5; ++i)
        c->sendRaw(padded);
    EXPECT_TRUE(c->waitDisconnected());
    gate->open();
    auto again = f.loggedOn("alice");
}

} // namespace
