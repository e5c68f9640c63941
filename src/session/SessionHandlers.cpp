#include "formats/LineFile.h"
#include "net/FramedConnection.h"
#include "platform/Timer.h"
#include "platform/WebAddress.h"
#include "session/Dialogs.h"
#include "session/ClientContext.h"
#include "session/LogonWindow.h"
#include "session/RegistrationDialog.h"

#include <QCoreApplication>
#include <QWidget>

namespace korvex::session {

using net::ParsedCommand;

namespace {

// Versions compare as decimal numbers ("3.27" > "3.26"); nullopt when the text is not one.
std::optional<double> decimalVersion(const QByteArray& text) {
    const QByteArray t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    int dots = 0;
    for (char c : t) {
        if (c == '.') {
            if (++dots > 1) return std::nullopt;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

void onGetVersion(ClientContext& dm, const ParsedCommand& cmd) {
    dm.loadCodecInfo(cmd.field(4));
    const auto server = decimalVersion(cmd.field(2));
    const auto own = decimalVersion(dm.clientVersion);
    // A version text that is not a number skips the check instead of leaving the logon window disabled.
    if (server && own && *server > *own) {
        const QByteArray address = cmd.field(3);
        const QString text = "A new Korvex Client v" + fromAnsi(cmd.field(2)) +
                             " is available and must be installed now to continue.\r\r"
                             "Would you like to download this new version now? \r\r"
                             "(Selecting No will close this program)";
        ClientContext* dmp = &dm;
        showMessage(DialogKind::InformationYesNo, text, [dmp, address](bool yes) {
            if (yes) {
                platform::openWebAddress(fromAnsi(address));
                dmp->quit();
            } else if (dmp->closeApplication) {
                dmp->closeApplication();
            }
        });
        return;
    }
    if (dm.logonWindow) dm.logonWindow->setReady();
}

void onLogin(ClientContext& dm, const ParsedCommand& cmd) {
    if (cmd.field(1) != "OK") {
        showMessage(DialogKind::Error, langText(14));
        if (dm.logonWindow) dm.logonWindow->enableButtons();
        return;
    }
    dm.ownNick = cmd.field(2);
    dm.ownPassword = cmd.field(3);
    dm.ownCountry = cmd.field(4);
    dm.userType = cmd.field(5);
    dm.loggedIn = true;
    const QByteArray flags = cmd.field(7);
    if (flags.size() >= 4) {
        dm.restrictNoText = flags[0] == '1';
        dm.restrictNoVideo = flags[1] == '1';
        dm.restrictNoVoice = flags[2] == '1';
        dm.restrictNoAll = flags[3] == '1';
    }
    dm.soundPort = formats::safeNumber(cmd.field(9));
    dm.videoPort = formats::safeNumber(cmd.field(10));
    dm.ownEmail = cmd.field(11);
    dm.ownFullName = cmd.field(12);

    if (dm.openVoicemailStore) dm.openVoicemailStore();

    if (!dm.mainWindow && dm.mainWindowFactory) {
        dm.mainWindow = dm.mainWindowFactory();
        if (dm.mainWindow) emit dm.mainWindowCreated();
    }
    if (dm.mainWindow) {
        dm.mainWindow->setAdminsPackVisible(dm.userType == "3");
        QWidget* w = dm.mainWindow->widget();
        w->setWindowTitle(fromAnsi(dm.ownNick));
        w->show();
        if (dm.autoLogonActive) w->hide(); // to the tray
    }

    // After a lost connection the server lists everybody again: what was seen before goes, the own row stays.
    if (dm.mainWindow) {
        dm.mainWindow->restartPresence(cmd.field(2), cmd.field(4), cmd.field(8));
        dm.mainWindow->repaintList();
    }

    if (dm.savePassword) dm.saveAccount(cmd.field(2), cmd.field(3), {});

    if (formats::safeNumber(dm.userType) > 1) dm.sendCmd("GetAllOnLine", {dm.ownNick});
    dm.sendCmd("GetCList", {dm.ownNick});
    dm.sendCmd("GetBInfo", {dm.ownNick});
    dm.sendCmd("GetBList", {dm.ownNick});

    if (dm.registrationDialog) dm.registrationDialog->close();
    if (dm.logonWindow) dm.logonWindow->closeAfterLogon();
    dm.reconnectTimer->setEnabled(true);
    dm.setSessionOnline(true);
}

// A forced log-off ends the session at once (no reconnection could log on again and throw the other session
// out in turn) but ends the program only once the user has closed the notice: it must stay readable.
void endSessionWithNotice(ClientContext& dm, const QString& notice) {
    dm.endSession();
    ClientContext* dmp = &dm;
    showMessage(DialogKind::Information, notice, [dmp](bool) { dmp->quit(); });
}

void onAlreadyLogin(ClientContext& dm, const ParsedCommand&) {
    endSessionWithNotice(dm, "You have been logged off as you have logged in from another location");
}

void onCloseUser(ClientContext& dm, const ParsedCommand& cmd) {
    if (dm.closeRoomWindow) dm.closeRoomWindow();
    endSessionWithNotice(dm, fromAnsi(cmd.field(1)));
}

void onNewUser(ClientContext& dm, const ParsedCommand& cmd) {
    if (cmd.field(1) != "OK") {
        // The server says why in field 3 (taken, not allowed, black-listed); the user needs that to choose
        // again.
        QString text = langText(13);
        if (!cmd.field(3).isEmpty()) text += "\n\n" + fromAnsi(cmd.field(3));
        showMessage(DialogKind::Error, text);
        if (dm.registrationDialog) dm.registrationDialog->registrationRefused();
        return;
    }
    showMessage(DialogKind::Information, "New user \"" + fromAnsi(cmd.field(2)) +
                                             "\" registered successfully. You may now login as this user.");
    if (dm.registrationDialog && dm.registrationDialog->awaitingReply())
        dm.registrationDialog->registrationAccepted(cmd.field(2));
    else if (dm.logonWindow)
        dm.logonWindow->selectRegisteredAccount(cmd.field(2), cmd.field(3));
}

void onSetInfo(ClientContext& dm, const ParsedCommand& cmd) {
    // Only the own profile touches the saved accounts and the password used for the automatic re-logon; an
    // administrator saving someone else's profile must not add that account here.
    if (!dm.ownNick.isEmpty() && cmd.field(1).compare(dm.ownNick, Qt::CaseInsensitive) == 0) {
        if (!cmd.field(5).isEmpty()) dm.ownPassword = cmd.field(5);
        dm.saveAccount(cmd.field(1), dm.savePassword ? cmd.field(5) : QByteArray(), {});
    }
    showMessage(DialogKind::Information, "Your Info Updated");
}

} // namespace

void registerSessionHandlers(ClientContext& dm) {
    ClientContext* d = &dm;
    dm.dispatcher.add("RGetVersion", [d](const ParsedCommand& c) { onGetVersion(*d, c); });
    dm.dispatcher.add("RLogin", [d](const ParsedCommand& c) { onLogin(*d, c); });
    dm.dispatcher.add("AlreadyLogin", [d](const ParsedCommand& c) { onAlreadyLogin(*d, c); });
    dm.dispatcher.add("CloseUser", [d](const ParsedCommand& c) { onCloseUser(*d, c); });
    dm.dispatcher.add("p", [d](const ParsedCommand&) { d->sendCmd("p", {d->ownNick}); });
    dm.dispatcher.add("RNewUser", [d](const ParsedCommand& c) { onNewUser(*d, c); });
    dm.dispatcher.add("RSetInfo", [d](const ParsedCommand& c) { onSetInfo(*d, c); });
    dm.dispatcher.add("RCurrentVersion", [](const ParsedCommand& c) {
        showMessage(DialogKind::Information,
                    "Current Version: " + fromAnsi(c.field(1)) + "," + fromAnsi(c.field(2)));
    });
    dm.dispatcher.add("TechMsg", [](const ParsedCommand& c) {
        showMessage(DialogKind::Information, fromAnsi(c.field(1)));
    });
    // The server sends it to clients it drops; nothing to do.
    dm.dispatcher.add("DisconnectUser", [](const ParsedCommand&) {});
}

} // namespace korvex::session
