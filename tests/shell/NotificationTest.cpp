// Alerts reach the desktop's notification service over a real D-Bus: a private bus daemon per case and a
// small notification service on it that records what it is sent and answers as a desktop's service does.

#include "ShellFixture.h"
#include "shell/DesktopAlert.h"
#include "shell/DesktopNotifier.h"
#include "shell/Icons.h"
#include "shell/TrayIcon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace korvex;

namespace {

// One record per Notify call, holding the arguments the service received so a test can compare
// them field by field; the replaces-id argument is not kept.
struct Notice {
    QString app, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

// Registered with ExportAllSlots, so each public slot becomes a method of the interface named in
// Q_CLASSINFO. QDBusContext lets Notify answer the current call with an error instead of a value.
class NotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Grows in call order, so the position of a notice plus one is the id Notify returned for it.
    QList<Notice> notices;
    // While set, Notify records nothing and the caller gets a Failed error, which is how a test
    // makes the desktop service refuse a notice.
    bool refuse = false;

public slots:
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        if (refuse) {
            sendErrorReply(QDBusError::Failed, "too many notices");
            return 0;
        }
        notices.append({app, icon, summary, body, actions, hints, timeout});
        // The id is the count after appending: the first notice gets 1, the third gets 3. The
        // click test relies on this, with id 1 being the contact alert and id 3 the message alert.
        return uint(notices.size()); // ids start at 1
    }
    QStringList GetCapabilities() { return {"body", "actions"}; }
    void CloseNotification(uint) {}
    // QtDBus turns the reference parameters into extra output arguments of the reply, so the
    // caller gets four strings.
    QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
        vendor = "test";
        version = "1";
        spec = "1.2";
        return "test";
    }
};

class NotificationTest : public ShellTest {
protected:
    // Each case gets its own dbus-daemon and its own two connections, so notices and name changes
    // never leak between cases or into the user's session bus.
    void SetUp() override {
        ShellTest::SetUp();
        const QString daemonExe = QStandardPaths::findExecutable("dbus-daemon");
        if (daemonExe.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        // A desktop's notification daemon installed on this machine (here: planted on XDG_DATA_DIRS, as a
        // package puts it in /usr/share) must stay invisible: a bus that could start it would keep the
        // notifier "available" after the test's own service is gone. The private configuration has no
        // service folders.
        ASSERT_TRUE(dataDirs.isValid());
        plantActivatableNotificationService(dataDirs.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The planted folder is put first and the existing value is kept, so the planted service
        // file sits where a bus that scans data folders would find it.
        env.insert("XDG_DATA_DIRS",
                   dataDirs.path() + ":" + env.value("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
        daemon.setProcessEnvironment(env);
        // --nofork keeps the daemon as this QProcess's child, so terminate in TearDown reaches it.
        // --print-address=1 writes the bus address as one line to stdout, which the next steps
        // read.
        daemon.start(daemonExe, {"--config-file=" KORVEX_TEST_SESSION_BUS_CONFIG, "--nofork", "--nopidfile",
                                 "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(waitFor([&] { return daemon.canReadLine(); }));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        // A named connection of its own, separate from the notifier's "client" one, so the service
        // and the notifier are distinct peers. TearDown closes it by this name.
        serviceBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "service"));
        ASSERT_TRUE(serviceBus->isConnected());
        // The object is exported before the well-known name is claimed, so a client that sees the
        // name appear can already call Notify.
        ASSERT_TRUE(serviceBus->registerObject(shell::DesktopNotifier::kPath, &service,
                                               QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serviceBus->registerService(shell::DesktopNotifier::kService));
        startContext("w\r\nc\r\n1\r\n");
    }
    void TearDown() override {
        // The tray, and with it the notifier using the "client" connection, goes first, before the
        // connections it talks over are closed and before the bus daemon is stopped.
        tray.reset();
        if (serviceBus) {
            serviceBus.reset();
            QDBusConnection::disconnectFromBus("service");
            QDBusConnection::disconnectFromBus("client");
        }
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(3000);
        }
        ShellTest::TearDown();
    }
    shell::TrayIcon& startTray() {
        tray = std::make_unique<shell::TrayIcon>(*ctx);
        // The notifier is pointed at the private bus, so its availability follows only the test
        // service's name.
        tray->notifier->useBus(QDBusConnection::connectToBus(address, "client"));
        return *tray;
    }
    void click(uint id, const QString& action) {
        // Sent from the service's connection at the service path, as a notification service
        // signals a click; the arguments are the notice id and the action key.
        QDBusMessage signal = QDBusMessage::createSignal(shell::DesktopNotifier::kPath,
                                                         "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << action;
        serviceBus->send(signal);
    }

    static void plantActivatableNotificationService(const QString& dataDir) {
        QDir().mkpath(dataDir + "/dbus-1/services");
        QFile file(dataDir + "/dbus-1/services/org.freedesktop.Notifications.service");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Exec points at a program that does nothing useful, so even a bus that did activate from
        // this file could not start a working service.
        file.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
    }

    QTemporaryDir dataDirs;
    QProcess daemon;
    QString address;
    NotificationService service;
    std::unique_ptr<QDBusConnection> serviceBus;
    shell::Icons pictures;
    std::unique_ptr<shell::TrayIcon> tray;
};

TEST_F(NotificationTest, AlertsGoToTheServiceAndAClickComesBack) {
    shell::TrayIcon& t = startTray();
    ASSERT_TRUE(t.notifier->available());
    QList<std::pair<int, QString>> clicks;
    // Records every click the program reports, so the test can check both the count and which
    // alert each click belongs to.
    QObject::connect(&windows(), &shell::Shell::alertClicked, [&](int which, const QString& text) {
        clicks.append({which, text});
    });

    struct Case {
        int which;
        QString text;
        int timeout;
        shell::DesktopAlert* corner;
    };
    const Case cases[] = {
        {session::kContactAlert, "bob has just logged in", 10000, t.contactAlert},
        {session::kVoicemailAlert, "bob has just sent you a voicemail\r\r\"Subject: <hi> & bye\"", 15000,
         t.voicemailAlert},
        {session::kMessageAlert, "carol has sent you a message", 10000, t.messageAlert},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The count before sending, so the wait below needs exactly one new notice per alert.
        const qsizetype before = service.notices.size();
        emit ctx->alertRequested(c.which, c.text);
        ASSERT_TRUE(waitFor([&] { return service.notices.size() == before + 1; }));
        const Notice& n = service.notices.last();
        EXPECT_EQ(n.app, "Korvex");
        EXPECT_EQ(n.summary, "Korvex");
        EXPECT_EQ(n.body, c.text.toHtmlEscaped()); // the service may read markup: the text stays text
        EXPECT_EQ(n.timeout, c.timeout);
        EXPECT_TRUE(n.actions.contains("default"));
        EXPECT_EQ(n.hints.value("desktop-entry").toString(), "chat.korvex.Korvex");
        EXPECT_FALSE(c.corner->isVisible()); // no second alert in the corner
    }

    // A click on the second notice reaches the program once; another action or an unknown id does nothing.
    click(2, "other");
    click(99, "default");
    click(1, "default");
    // Messages from one connection arrive in order, so once the id 1 click has come through, the
    // wrong-action and unknown-id clicks were already handled and ignored.
    ASSERT_TRUE(waitFor([&] { return !clicks.isEmpty(); }));
    advance(0);
    EXPECT_EQ(clicks, (QList<std::pair<int, QString>>{{session::kContactAlert, "bob has just logged in"}}));
    click(1, "default");
    // The repeated id 1 click comes before this one. Had it counted, the second recorded click
    // would be the contact alert, so the check on the last entry shows a notice is clicked only
    // once.
    click(3, "default");
    ASSERT_TRUE(waitFor([&] { return clicks.size() == 2; }));
    EXPECT_EQ(clicks.last().first, session::kMessageAlert);
}

// Without the service, or when it refuses a notice, the corner alert shows instead: no notice is lost.
TEST_F(NotificationTest, CornerAlertWhenTheServiceIsGoneOrRefuses) {
    shell::TrayIcon& t = startTray();
    // Notify now answers with an error, and the notifier has to fall back to the corner alert.
    service.refuse = true;
    emit ctx->alertRequested(session::kContactAlert, "bob has just logged in");
    ASSERT_TRUE(waitFor([&] { return t.contactAlert->isVisible(); }));
    EXPECT_EQ(t.contactAlert->text(), "bob has just logged in");
    // After 10 s of fixture time the corner alert is gone, the same 10000 ms the contact alert
    // uses as its timeout.
    advance(10000);
    EXPECT_FALSE(t.contactAlert->isVisible());

    service.refuse = false;
    ASSERT_TRUE(serviceBus->unregisterService(shell::DesktopNotifier::kService));
    // Losing the well-known name is the only way the notifier learns the service is gone; nothing
    // can activate a replacement.
    ASSERT_TRUE(waitFor([&] { return !t.notifier->available(); }));
    emit ctx->alertRequested(session::kVoicemailAlert, "bob has just sent you a voicemail");
    // No wait is needed: with the service known to be gone, the corner alert shows at once,
    // without a call on the bus.
    EXPECT_TRUE(t.voicemailAlert->isVisible());
    EXPECT_TRUE(service.notices.isEmpty());

    // The service comes (back): notices go there again.
    ASSERT_TRUE(serviceBus->registerService(shell::DesktopNotifier::kService));
    ASSERT_TRUE(waitFor([&] { return t.notifier->available(); }));
    emit ctx->alertRequested(session::kContactAlert, "carol has just logged in");
    // The refused notice was never recorded, so the first notice after the name returns makes the
    // count 1.
    ASSERT_TRUE(waitFor([&] { return service.notices.size() == 1; }));
}

} // namespace

#include "NotificationTest.moc"
