// The desktop-wide Ctrl+F12 on a real X server (the tests' Xvfb): grabbed on the root window, heard with and
// without NumLock, and reported once when another program holds it. Runs on the xcb platform; skipped without
// a display.

#include "favorites/Favorites.h"
#include "favorites/X11Desktop.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace korvex::favorites {
namespace {

QString display() {
    return qEnvironmentVariable("KORVEX_TEST_DISPLAY");
}

void xdotoolKey(const QString& keys) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display());
    p.setProcessEnvironment(env);
    p.start("xdotool", {"key", keys});
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0);
}

// Runs the event loop until the count reaches n or two seconds pass.
bool waitFor(const int& count, int n) {
    QElapsedTimer t;
    t.start();
    while (count < n && t.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return count >= n;
}

// The F12 keycode on the X server, read as another client would.
xcb_keycode_t f12(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
    xcb_keycode_t code = 0;
    for (int k = 0; r && k < count && !code; ++k)
        for (int i = 0; i < r->keysyms_per_keycode; ++i)
            if (xcb_get_keyboard_mapping_keysyms(r)[k * r->keysyms_per_keycode + i] == 0xFFC9)
                code = xcb_keycode_t(setup->min_keycode + k);
    free(r);
    return code;
}

TEST(HotKeyX11, CtrlF12IsHeardWithAndWithoutNumLock) {
    if (!qApp) GTEST_SKIP() << "no X display (KORVEX_TEST_DISPLAY)";
    X11Desktop desktop;
    ASSERT_TRUE(desktop.available());
    ASSERT_EQ(desktop.grabHotKey(), X11Desktop::Grab::Grabbed);
    int pressed = 0;
    QObject::connect(&desktop, &X11Desktop::hotKeyPressed, [&] { ++pressed; });
    xdotoolKey("ctrl+F12");
    EXPECT_TRUE(waitFor(pressed, 1));
    xdotoolKey("F12");
    xdotoolKey("shift+F12");
    xdotoolKey("Num_Lock");
    xdotoolKey("ctrl+F12");
    xdotoolKey("Num_Lock");
    EXPECT_TRUE(waitFor(pressed, 2)) << "with NumLock on";
    QApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(pressed, 2) << "F12 alone or with Shift is not the hot key";
}

TEST(HotKeyX11, AKeyAnotherProgramHoldsIsReportedOnce) {
    if (!qApp) GTEST_SKIP() << "no X display (KORVEX_TEST_DISPLAY)";
    xcb_connection_t* other = xcb_connect(display().toLatin1().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_generic_error_t* error =
        xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL, f12(other),
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);

    session::ScriptedDialogs dialogs;
    session::installDialogService(&dialogs);
    QTemporaryDir home;
    {
        session::ClientContext ctx;
        ctx.settings.appDir = home.path() + "/";
        QSignalSpy alerts(&ctx, &session::ClientContext::alertRequested);
        FavoritesSession& favorites = favoritesSession(ctx);
        favorites.registerHotKey();
        emit ctx.loggedOn(); // the next logon of the same run
        QApplication::processEvents();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0].at(0).toInt(), kNoticeAlert);
        EXPECT_TRUE(alerts[0].at(1).toString().contains("Ctrl+F12"));
        EXPECT_TRUE(dialogs.shown.isEmpty()) << "a held key is no reason for a box";
    }
    session::installDialogService(nullptr);
    xcb_disconnect(other);

    // Once the other program let go, the key can be had.
    X11Desktop desktop;
    EXPECT_EQ(desktop.grabHotKey(), X11Desktop::Grab::Grabbed);
}

} // namespace
} // namespace korvex::favorites

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // On the tests' X server when there is one; without it the tests skip (no application is made).
    std::unique_ptr<QApplication> app;
    if (!korvex::favorites::display().isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", korvex::favorites::display().toLatin1());
        app = std::make_unique<QApplication>(argc, argv);
    }
    return RUN_ALL_TESTS();
}
