#pragma once

#include "../session/SessionFixture.h"
#include "shell/LogonWindow.h"
#include "shell/MainShell.h"
#include "shell/RegistrationDialog.h"
#include "shell/Shell.h"

// The session fixture with the windows: the shell's own main window is made at the logon, and every window
// still open goes with the case.
class ShellTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        korvex::shell::Shell::of(*ctx).mainWindowFactory = [this]() -> korvex::shell::MainWindowApi* {
            return new korvex::shell::MainShell(*ctx);
        };
        // The desktop has a tray unless a case says otherwise (the offscreen platform has none).
        korvex::shell::Shell::of(*ctx).trayAvailable = [this] { return tray; };
    }
    void TearDown() override {
        if (ctx) {
            korvex::shell::Shell& windows = korvex::shell::Shell::of(*ctx);
            delete windows.mainWidget();
            if (windows.logonWindow) delete windows.logonWindow.data();
            if (windows.registrationDialog) delete windows.registrationDialog.data();
        }
        SessionTest::TearDown();
    }
    korvex::shell::Shell& windows() { return korvex::shell::Shell::of(*ctx); }
    bool tray = true;
};
