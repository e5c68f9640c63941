// The notice's table on the private MariaDB of scripts/services/mariadb.sh: the queries, the push of the
// popup flag, and a database that goes away and comes back.
#include "adverts/AdDatabase.h"
#include "adverts/AdNotice.h"
#include "adverts/AdNoticeWindow.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

using namespace korvex;
using adverts::AdDatabase;
using adverts::AdDatabaseSettings;
using adverts::AdNotice;

namespace {

struct Answer {
    bool ok = false;
    QByteArray value;
};

class AdvertsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto env = QProcessEnvironment::systemEnvironment();
        if (!env.contains("KORVEX_MARIADB_PORT")) GTEST_SKIP() << "no MariaDB (run under scripts/with-test-services)";
        reader.host = admin.host = "127.0.0.1";
        reader.port = admin.port = env.value("KORVEX_MARIADB_PORT").toInt();
        reader.database = admin.database = env.value("KORVEX_MARIADB_DATABASE");
        reader.user = env.value("KORVEX_MARIADB_READER");
        reader.password = env.value("KORVEX_MARIADB_READER_PASSWORD");
        admin.user = env.value("KORVEX_MARIADB_ADMIN");
        admin.password = env.value("KORVEX_MARIADB_ADMIN_PASSWORD");
        ctl = env.value("KORVEX_MARIADB_CTL");
        platform::TimerHub::instance().setManual(true);
    }
    void TearDown() override { platform::TimerHub::instance().setManual(false); }

    static bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(5);
        return done();
    }
    // Runs one query and waits for its answer.
    static Answer ask(AdDatabase& db, void (AdDatabase::*op)(AdDatabase::Result)) {
        std::optional<Answer> a;
        (db.*op)([&a](bool ok, const QByteArray& v) { a = Answer{ok, v}; });
        EXPECT_TRUE(waitFor([&] { return a.has_value(); }));
        return a.value_or(Answer{});
    }
    // A check of the notice run to its end.
    static void check(AdNotice& notice) {
        QSignalSpy done(&notice, &AdNotice::checked);
        platform::TimerHub::instance().advance(AdNotice::kCheckIntervalMs);
        EXPECT_TRUE(waitFor([&] { return done.count() == 1; }));
    }

    AdDatabaseSettings reader, admin;
    QString ctl;
};

TEST_F(AdvertsTest, ToggleChangesOnlyTheNoticeRowAndReadersMayOnlyRead) {
    {
        // Another row of the table, which the button must leave alone.
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "other-row");
        db.setHostName(admin.host);
        db.setPort(admin.port);
        db.setDatabaseName(admin.database);
        db.setUserName(admin.user);
        db.setPassword(admin.password);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("INSERT IGNORE INTO banner (name, url, ClickURL) VALUES ('OTHER', '', 'KEEP')"));
    }
    QSqlDatabase::removeDatabase("other-row");
    auto otherRow = [this] {
        QByteArray value;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "other-read");
            db.setHostName(reader.host);
            db.setPort(reader.port);
            db.setDatabaseName(reader.database);
            db.setUserName(reader.user);
            db.setPassword(reader.password);
            QSqlQuery q(db.open() ? db : QSqlDatabase());
            if (q.exec("SELECT ClickURL FROM banner WHERE name = 'OTHER'") && q.next())
                value = q.value(0).toString().toLatin1();
        }
        QSqlDatabase::removeDatabase("other-read");
        return value;
    };
    AdDatabase adminDb(admin);
    AdDatabase readerDb(reader);
    const Answer before = ask(readerDb, &AdDatabase::readFlag);
    ASSERT_TRUE(before.ok);
    const Answer toggled = ask(adminDb, &AdDatabase::toggleFlag);
    ASSERT_TRUE(toggled.ok);
    EXPECT_EQ(toggled.value, before.value == "ON" ? "OFF" : "ON");
    EXPECT_EQ(ask(readerDb, &AdDatabase::readFlag).value, toggled.value);
    EXPECT_EQ(ask(adminDb, &AdDatabase::toggleFlag).value, before.value == "ON" ? "ON" : "OFF");
    EXPECT_EQ(otherRow(), "KEEP");

    // The reader's account cannot push the notice.
    const Answer refused = ask(readerDb, &AdDatabase::toggleFlag);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.value.isEmpty()); // the error text, for the log
    EXPECT_TRUE(ask(readerDb, &AdDatabase::loadUrl).ok);
}

TEST_F(AdvertsTest, FlipsWithinOneCheckCancelAndAHiddenNoticeComesBack) {
    AdDatabase adminDb(admin);
    AdDatabase readerDb(reader);
    AdNotice notice(readerDb);
    bool visible = false;
    notice.windowVisible = [&visible] { return visible; };
    QSignalSpy shows(&notice, &AdNotice::showRequested);
    notice.start();
    check(notice); // the first check reports whatever the table holds
    ASSERT_TRUE(waitFor([&] { return shows.count() == 1; }));
    visible = true;

    ask(adminDb, &AdDatabase::toggleFlag);
    ask(adminDb, &AdDatabase::toggleFlag);
    check(notice);
    visible = false; // closed by the user
    check(notice);
    QTest::qWait(100);
    EXPECT_EQ(shows.count(), 1); // two flips cancel out

    ask(adminDb, &AdDatabase::toggleFlag);
    check(notice);
    EXPECT_TRUE(waitFor([&] { return shows.count() == 2; }));

    // A visible notice records the change but is not shown again.
    visible = true;
    ask(adminDb, &AdDatabase::toggleFlag);
    check(notice);
    visible = false;
    check(notice);
    QTest::qWait(100);
    EXPECT_EQ(shows.count(), 2);
}

TEST_F(AdvertsTest, StoppedDatabaseKeepsTheFlagAndIsFoundAgain) {
    if (ctl.isEmpty()) GTEST_SKIP() << "no control script";
    AdDatabase readerDb(reader);
    AdNotice notice(readerDb);
    notice.windowVisible = [] { return false; };
    notice.start();
    check(notice);
    ASSERT_TRUE(notice.reachable());

    const QByteArray seen = notice.flag();
    ASSERT_FALSE(seen.isEmpty());
    ASSERT_EQ(QProcess::execute(ctl, {"stop"}), 0);
    check(notice);
    EXPECT_FALSE(notice.reachable());
    EXPECT_EQ(notice.flag(), seen); // a failed read is no change of the flag

    ASSERT_EQ(QProcess::execute(ctl, {"start"}), 0);
    check(notice);
    EXPECT_TRUE(notice.reachable());
}

// A database host that accepts the connection and never answers: the query waits on its worker thread until
// its timeout, and meanwhile the event loop keeps turning.
TEST(AdDatabaseTest, UnansweringDatabaseNeverStallsTheEventLoop) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    AdDatabaseSettings s;
    s.host = "127.0.0.1";
    s.port = silent.serverPort();
    s.database = "korvex_ads";
    s.user = "reader";
    s.timeoutSeconds = 1;
    AdDatabase db(s);
    int ticks = 0, ticksAtAnswer = -1;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(1);
    std::optional<bool> ok;
    db.readFlag([&](bool answer, const QByteArray&) {
        ok = answer;
        ticksAtAnswer = ticks;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ok.has_value(); }, 15000));
    EXPECT_FALSE(*ok);
    EXPECT_GT(ticksAtAnswer, 0);
}

TEST(AdNoticeWindowTest, ShowsThePageBesideTheAnchorAndHidesOnClose) {
    const auto env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("KORVEX_WEB_ROOT")) GTEST_SKIP() << "no web server (run under scripts/with-test-services)";
    QFile page(env.value("KORVEX_WEB_ROOT") + "/notice.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><p>Korvex news</p><img src=\"pixel.png\"></body></html>");
    page.close();
    QImage pixel(30, 20, QImage::Format_RGB32);
    pixel.fill(Qt::green);
    pixel.save(env.value("KORVEX_WEB_ROOT") + "/pixel.png");

    QWidget anchor;
    anchor.setGeometry(700, 100, 250, 600);
    adverts::AdNoticeWindow window;
    QSignalSpy shown(window.view(), &adverts::NoticeView::pageShown);
    QSignalSpy picture(window.view(), &adverts::NoticeView::pictureArrived);
    window.showNotice("http://127.0.0.1:" + env.value("KORVEX_WEB_PORT").toLatin1() + "/notice.html", &anchor);
    EXPECT_EQ(window.windowTitle(), "Korvex Notice");
    EXPECT_EQ(window.geometry().x(), 700 - 535);
    EXPECT_EQ(window.height(), 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 10000));
    EXPECT_TRUE(window.view()->toPlainText().contains("Korvex news"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture.count() == 1; }, 10000));
    window.close();
    EXPECT_TRUE(window.isHidden());
}

} // namespace
