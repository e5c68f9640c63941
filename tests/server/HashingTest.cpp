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

using korvex::net::MakeCommand;
using korvex::testing::Field;
using korvex::testing::ServerFixture;
using korvex::testing::TestClient;

namespace {

// The real hasher behind a gate the test opens: while it is shut, every hash waits on the pool's thread.
class GatedHasher : public korvex::server::PasswordHasher {
public:
    QByteArray Hash(const QByteArray& password) const override {
        pass();
        return m_inner.Hash(password);
    }
    bool Verify(const QByteArray& hash, const QByteArray& password) const override {
        pass();
        return m_inner.Verify(hash, password);
    }
    void Shut() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void Open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    int Started() const { return m_started; }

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
    ~OpenOnExit() { gate.Open(); }
};

// The names of the commands in the inbox that are among `names`, in arrival order.
QList<QByteArray> arrived(const TestClient& c, const QList<QByteArray>& names) {
    QList<QByteArray> out;
    for (const auto& cmd : c.Inbox())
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
         MakeCommand("Login", {"alice", "secret1", "", ""}) + MakeCommand("GetInfo", {"alice"}),
         {"RLogin", "RGetInfo"},
         {"OK", "alice"}},
        {"registration then logon as the new user",
         false,
         MakeCommand("NewUser", {"newbie", "secret2", "49", "Female", "30", "", "", ""}) +
             MakeCommand("Login", {"newbie", "secret2", "", ""}),
         {"RNewUser", "RLogin"},
         {"OK", "OK"}},
        {"password change then profile",
         true,
         MakeCommand("SetInfo", {"alice", "", "44", "Female", "31", "changed1", "0", "N"}) +
             MakeCommand("GetInfo", {"alice"}),
         {"RSetInfo", "RGetInfo"},
         {"alice", "alice"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ServerFixture f;
        auto gate = std::make_shared<GatedHasher>();
        f.Server().SetPasswordHasher(gate);
        OpenOnExit opener{*gate};
        f.AddUser("alice");
        f.AddUser("bob");
        auto bob = f.LoggedOn("bob");
        auto c = tc.loggedOnFirst ? f.LoggedOn("alice") : f.Connect();
        c->ClearInbox();
        const int before = gate->Started();

        gate->Shut();
        c->Send(tc.commands);
        c->Send(MakeCommand("GetVersion"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Started() > before; }, 5000));
        // The hash is held on its thread: bob is answered, the checked connection is not, not even for the
        // command of its later frame that needs no password.
        bob->Send(MakeCommand("GetVersion"));
        ASSERT_TRUE(bob->WaitFor("RGetVersion"));
        QList<QByteArray> names = tc.answers;
        names << "RGetVersion";
        EXPECT_TRUE(arrived(*c, names).isEmpty());

        gate->Open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return arrived(*c, names).size() == names.size(); }, 5000))
            << arrived(*c, names).join(' ').constData();
        EXPECT_EQ(arrived(*c, names), names);
        for (int i = 0; i < tc.answers.size(); ++i)
            EXPECT_TRUE(c->WaitFor(tc.answers[i], Field(1, tc.firstFields[i]), 0))
                << tc.answers[i].constData();
    }
}

TEST(ServerHashing, ChecksUnderWayCountAgainstTheFailedLogonLimit) {
    auto config = ServerFixture::DefaultConfig();
    config.maxFailedLogons = 3;
    config.passwordHashThreads = 5; // threads for every guess: only the throttle may hold them back
    ServerFixture f(config);
    auto gate = std::make_shared<GatedHasher>();
    f.Server().SetPasswordHasher(gate);
    OpenOnExit opener{*gate};
    f.AddUser("alice");

    // Five connections from one address guess at once: only as many checks as the limit may run.
    gate->Shut();
    std::vector<std::unique_ptr<TestClient>> guessers;
    for (int i = 0; i < 5; ++i) {
        guessers.push_back(f.Connect());
        guessers.back()->Send("Login", {"alice", "guess" + QByteArray::number(i), "", ""});
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Started() == 3; }, 5000));
    gate->Open();
    int wrong = 0, throttled = 0;
    for (auto& g : guessers) {
        auto r = g->WaitFor("RLogin");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->field(1), "NO");
        wrong += r->field(2) == "Wrong nickname or password.";
        throttled += r->field(2) == "Too many failed logons. Please try again later.";
    }
    EXPECT_EQ(wrong, 3);
    EXPECT_EQ(throttled, 2);
    EXPECT_EQ(gate->Started(), 3);
    // The right password is not checked either until the window ends.
    EXPECT_FALSE(f.Connect()->Login("alice", "secret1"));
    EXPECT_EQ(gate->Started(), 3);
}

TEST(ServerHashing, AConnectionThatGoesAwayDuringItsCheckLeavesNothingBehind) {
    auto config = ServerFixture::DefaultConfig();
    config.maxFailedLogons = 1; // a check left counted as under way would hold every later logon
    ServerFixture f(config);
    auto gate = std::make_shared<GatedHasher>();
    f.Server().SetPasswordHasher(gate);
    OpenOnExit opener{*gate};
    f.AddUser("alice");

    gate->Shut();
    {
        auto c = f.Connect();
        c->Send(MakeCommand("Login", {"alice", "secret1", "", ""}) + MakeCommand("GetInfo", {"alice"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Started() == 1; }, 5000));
        c->Disconnect();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Server().SessionCount() == 0; }, 5000));
    gate->Open(); // the check's answer comes back to a connection that no longer exists
    auto again = f.LoggedOn("alice");
    EXPECT_EQ(f.Server().OnlineCount(), 1);
}

} // namespace

namespace {

TEST(ServerHashing, AConnectionThatFloodsWhileItsPasswordIsCheckedIsClosed) {
    auto config = ServerFixture::DefaultConfig();
    config.maxFrameBytes = 4096; // also the most a connection may send while it waits
    ServerFixture f(config);
    auto gate = std::make_shared<GatedHasher>();
    f.Server().SetPasswordHasher(gate);
    OpenOnExit opener{*gate};
    f.AddUser("alice");

    gate->Shut();
    auto c = f.Connect();
    c->Send("Login", {"alice", "secret1", "", ""});
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Started() == 1; }, 5000));
    // Each frame is within the limit; together they are not.
    const QByteArray padded = korvex::net::PrefixLength(QByteArray(1000, 'x'));
    for (int i = 0; i < 5; ++i)
        c->SendRaw(padded);
    EXPECT_TRUE(c->WaitDisconnected());
    gate->Open();
    auto again = f.LoggedOn("alice");
}

} // namespace
