// The Korvex client: one instance per user, the program folder prepared, the client context and the logon
// window.
//
// Options beside the ones the program always had (a first parameter "EXTRABUFFER=ms"):
//   --logon NICK PASSWORD   fill the logon window and log on as soon as the server is ready (demo, tests)
// Environment:
//   KORVEX_HOME             the program folder (else portable folder or ~/.local/share/korvex)
//   KORVEX_DATA_DIR         the installed default files
//   KORVEX_QUIT_AFTER_SHOW  print the time to the shown logon window and quit (start-up benchmark)
//   KORVEX_QUIT_AFTER_LOGON print the resident memory once logged on and quit (memory benchmark)

#include "admin/Admin.h"
#include "adverts/Adverts.h"
#include "contacts/Contacts.h"
#include "platform/AppPaths.h"
#include "platform/SingleInstance.h"
#include "rooms/Rooms.h"
#include "voice/Voice.h"
#include "session/ClientContext.h"
#include "session/PasswordKeyring.h"
#include "shell/Icons.h"
#include "shell/LogonWindow.h"
#include "shell/Shell.h"
#include "shell/TrayIcon.h"
#include "transfer/Transfers.h"
#include "video/VideoController.h"
#include "voicemail/Voicemail.h"
#include "mail/Mail.h"
#include "favorites/Favorites.h"
#include "skins/Skins.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace korvex;

namespace {

QString defaultsDir(const QString& exeDir) {
    const QString env = qEnvironmentVariable("KORVEX_DATA_DIR");
    if (!env.isEmpty()) return env;
    const QString installed = QDir(exeDir).filePath("../share/korvex/data");
    if (QFileInfo::exists(installed)) return installed;
    return QStringLiteral(KORVEX_SOURCE_DATA_DIR);
}

long residentKb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Runs work once from the event loop after the widget's first paint (the work is posted from the paint, so
// it never delays it).
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget* widget, std::function<void()> work) : QObject(widget), m_work(std::move(work)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_work();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_work;
};

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    platform::SingleInstance instance("Velmora");
    if (!instance.tryAcquire()) {
        // A second start brings the running program to the front and ends.
        instance.askHolderToShow();
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Korvex");
    // Ties the windows to the installed menu entry (its icon and name on Wayland and in notifications).
    QGuiApplication::setDesktopFileName("chat.korvex.Korvex");
    QApplication::setQuitOnLastWindowClosed(false);

    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString appDir = platform::AppPaths::resolveAppDir(qEnvironmentVariable("KORVEX_HOME"), exeDir,
                                                             qEnvironmentVariable("XDG_DATA_HOME"));
    QDir().mkpath(appDir);
    platform::AppPaths::setAppDir(appDir);
    platform::AppPaths::copyDefaults(defaultsDir(exeDir) + "/Data", appDir + "Data");
    platform::AppPaths::copyDefaults(defaultsDir(exeDir) + "/WebPages", appDir + "WebPages");

    session::ClientContext ctx;
    QObject::connect(&ctx, &session::ClientContext::closeApplicationRequested, &app, &QCoreApplication::quit);
    shell::Shell& windows = shell::Shell::of(ctx);
    QObject::connect(&instance, &platform::SingleInstance::showRequested, &windows,
                     [&windows] { windows.bringToFront(); });
    instance.listen();
    ctx.settings.appDir = appDir;
    ctx.settings.arguments = QCoreApplication::arguments();
    ctx.settings.executablePath = QCoreApplication::applicationFilePath();
    ctx.accounts.keyring = session::makeDesktopKeyring(); // saved passwords in the keyring when there is one
    contacts::installContacts(ctx);                       // handlers and the contact list as the main window
    rooms::registerRoomHandlers(ctx); // rooms: directory, room windows, re-join after reconnection
    voice::registerVoiceHandlers(ctx); // room voice: sound connection, talking, floor control
    transfer::installTransfers(ctx);  // file transfers: queue, handlers, window, the send-file hooks
    video::registerVideoHandlers(ctx); // room cams: the media room window's video side
    voicemail::installVoicemail(ctx);  // voicemail: store, list, downloads, recorder and voicemail windows
    mail::installMail(ctx);            // e-mail: the mailbox over POP3 and SMTP, the e-mail manager
    favorites::installFavorites(ctx);  // favorites: pages with pictures, the desktop-wide Ctrl+F12
    skins::installSkins(ctx);          // the skin editor: colours and styles changed live, skin files
    admin::installAdmin(ctx);          // the administrator's console: "Admins Pack" and the rooms' "Ban"
    adverts::installAdverts(ctx);      // the notice beside the contact list, when korvex.ini names its database
    ctx.start();

    auto* logon = new shell::LogonWindow(ctx);
    logon->setAttribute(Qt::WA_DeleteOnClose);

    const QStringList args = ctx.settings.arguments;
    const qsizetype at = args.indexOf("--logon");
    if (at >= 0 && at + 2 < args.size()) {
        const QString nick = args[at + 1], pass = args[at + 2];
        QObject::connect(
            logon, &shell::LogonWindow::ready, logon,
            [logon, nick, pass] {
                logon->nameBox->setEditText(nick);
                logon->passEdit->setText(pass);
                logon->logOn();
            },
            Qt::SingleShotConnection);
    }
    if (qEnvironmentVariableIsSet("KORVEX_QUIT_AFTER_SHOW")) {
        QTimer::singleShot(0, &app, [&] {
            std::printf("shown_ms %lld\n", static_cast<long long>(started.elapsed()));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    if (qEnvironmentVariableIsSet("KORVEX_QUIT_AFTER_LOGON")) {
        QObject::connect(&windows, &shell::Shell::mainWindowCreated, &app, [&] {
            QTimer::singleShot(200, &app, [] {
                std::printf("rss_kb %ld\n", residentKb());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        });
    }

    logon->show();
    // The shared pictures and the tray icon (with its alert windows, and on a desktop its registration with
    // the panel) are no part of the logon window: they are made once the window has been painted.
    std::unique_ptr<shell::Icons> resForm;
    std::unique_ptr<shell::TrayIcon> tray;
    new AfterFirstPaint(logon, [&] {
        resForm = std::make_unique<shell::Icons>();
        tray = std::make_unique<shell::TrayIcon>(ctx);
        favorites::addTrayEntry(tray->mainPopup(), ctx);
    });
    const int rc = app.exec();
    delete windows.mainWidget();
    ctx.cleanUp();
    return rc;
}
