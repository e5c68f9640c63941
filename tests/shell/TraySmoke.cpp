// Real-window check of the tray icon on an X server with a system tray (run by tray_smoke.sh under Xvfb with
// trayer): the icon gets embedded, and its menu's "Hide", "Show" and "Exit" act on the windows and end the
// program through Quit. Prints what failed and returns non-zero on failure.

#include "platform/Timer.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Icons.h"
#include "shell/LogonWindow.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <cstdio>

using namespace korvex;

namespace {
// Each failed check adds one, and `main` returns 1 when this is non-zero at the end.
int failures = 0;
void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}
// The loop polls `done` and pumps events for up to 50 ms per pass. The last call is evaluated once
// more, so a condition met just at the deadline still counts.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}
// Items are matched with their '&' mnemonic markers removed, so "E&xit" matches "Exit". The result
// is null when no item has that text.
QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (QString(a->text()).remove(u'&') == text) return a;
    return nullptr;
}
} // namespace

// No overview is given, as the file's first code line has no number; `main` builds a context, a
// logon window and a tray icon, then drives the tray menu and checks each effect.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir home;
    // The autostart directory points into the temporary home so that the run writes its autostart
    // entry only there.
    qputenv("KORVEX_AUTOSTART_DIR", home.filePath("autostart").toUtf8());
    qputenv("KORVEX_NO_SOUND", "1");
    session::ScriptedDialogs dialogs;
    // The scripted dialogs are installed before the context starts, so every question the program
    // asks goes to them.
    session::installDialogService(&dialogs);
    session::ClientContext ctx;
    ctx.settings.appDir = home.path() + "/";
    int closed = 0;
    // `closed` counts `closeApplicationRequested`, the signal through which "Exit" is checked to
    // end the program.
    QObject::connect(&ctx, &session::ClientContext::closeApplicationRequested, [&] { ++closed; });
    ctx.start();
    shell::Icons res;
    auto* logon = new shell::LogonWindow(ctx);
    logon->show();
    shell::TrayIcon tray(ctx);

    check(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000),
          "a system tray is available");
    if (!tray.icon()->isVisible()) tray.icon()->show();
    check(waitFor([&] { return tray.icon()->isVisible() && !tray.icon()->geometry().isEmpty(); }, 10000),
          "the icon is embedded in the tray");
    check(tray.icon()->toolTip() == "Korvex 3.26", "the icon's hint");

    action(tray.mainPopup(), "Hide")->trigger();
    check(waitFor([&] { return !logon->isVisible(); }, 3000), "\"Hide\" hides the logon window");
    action(tray.mainPopup(), "Show")->trigger();
    check(waitFor([&] { return logon->isVisible(); }, 3000), "\"Show\" shows it again");

    // Earlier dialogs are dropped and the next question gets a yes, so the only text checked is
    // the exit question.
    dialogs.shown.clear();
    dialogs.answers = {true};
    action(tray.mainPopup(), "Exit")->trigger();
    check(dialogs.texts() == QStringList{"Are you sure you want to exit?"}, "\"Exit\" asks first");
    check(waitFor([&] { return closed == 1; }, 5000), "\"Exit\" ends the program through Quit");
    delete logon;
    // The dialog service is uninstalled before `dialogs` is destroyed at the end of `main`.
    session::installDialogService(nullptr);
    return failures == 0 ? 0 : 1;
}
