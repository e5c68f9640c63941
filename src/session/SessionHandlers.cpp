#include "formats/LineFile.h"
#include "net/FramedConnection.h"
#include "platform/Timer.h"
#include "platform/WebAddress.h"
#include "session/Dialogs.h"
#include "session/ClientContext.h"
#include "session/LogonWindow.h"
#include "session/RegistrationDialog.h"
#include "net/Protocol.h"

#include <QCoreApplication>
#include <QWidget>

namespace korvex::session {

using net::ParsedCommand;
using namespace net::toClient;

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
    dm.loadCodecInfo(cmd[RGetVersion::Codecs]);
    const auto server = decimalVersion(cmd[RGetVersion::Version]);
    const auto own = decimalVersion(dm.clientVersion);
    // A version text that is not a number skips the check instead of leaving the logon window disabled.
    if (server && own && *server > *own) {
        const QByteArray address = cmd[RGetVersion::DownloadAddress];
        const QString text = "A new Korvex Client v" + fromAnsi(cmd[RGetVersion::Version]) +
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
    if (cmd[RLogin::Result] != "OK") {
        showMessage(DialogKind::Error, langText(TextId::LogonFailed));
        if (dm.logonWindow) dm.logonWindow->enableButtons();
        return;
    }
    dm.ownNick = cmd[RLogin::Nick];
    dm.ownPassword = cmd[RLogin::Password];
    dm.ownCountry = cmd[RLogin::Country];
    dm.userType = cmd[RLogin::UserType];
    dm.loggedIn = true;
    const QByteArray flags = cmd[RLogin::Flags];
    if (flags.size() >= 4) {
        dm.restrictNoText = flags[0] == '1';
        dm.restrictNoVideo = flags[1] == '1';
        dm.restrictNoVoice = flags[2] == '1';
        dm.restrictNoAll = flags[3] == '1';
    }
    dm.soundPort = formats::safeNumber(cmd[RLogin::SoundPort]);
    dm.videoPort = formats::safeNumber(cmd[RLogin::VideoPort]);
    dm.ownEmail = cmd[RLogin::Email];
    dm.ownFullName = cmd[RLogin::FullName];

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
        dm.mainWindow->restartPresence(cmd[RLogin::Nick], cmd[RLogin::Country], cmd[RLogin::Colour]);
        dm.mainWindow->repaintList();
    }

    if (dm.savePassword) dm.saveAccount(cmd[RLogin::Nick], cmd[RLogin::Password], {});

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
    endSessionWithNotice(dm, fromAnsi(cmd[CloseUser::Text]));
}

void onNewUser(ClientContext& dm, const ParsedCommand& cmd) {
    if (cmd[RNewUser::Result] != "OK") {
        // The server says why in field 3 (taken, not allowed, black-listed); the user needs that to choose
        // again.
        QString text = langText(TextId::RegistrationRefused);
        if (!cmd[RNewUser::Refusal].isEmpty()) text += "\n\n" + fromAnsi(cmd[RNewUser::Refusal]);
        showMessage(DialogKind::Error, text);
        if (dm.registrationDialog) dm.registrationDialog->registrationRefused();
        return;
    }
    showMessage(DialogKind::Information, "New user \"" + fromAnsi(cmd[RNewUser::Nick]) +
                                             "\" registered successfully. You may now login as this user.");
    if (dm.registrationDialog && dm.registrationDialog->awaitingReply())
        dm.registrationDialog->registrationAccepted(cmd[RNewUser::Nick]);
    else if (dm.logonWindow)
        dm.logonWindow->selectRegisteredAccount(cmd[RNewUser::Nick], cmd[RNewUser::Password]);
}

void onSetInfo(ClientContext& dm, const ParsedCommand& cmd) {
    // Only the own profile touches the saved accounts and the password used for the automatic re-logon; an
    // administrator saving someone else's profile must not add that account here.
    if (!dm.ownNick.isEmpty() && cmd[RSetInfo::Nick].compare(dm.ownNick, Qt::CaseInsensitive) == 0) {
        if (!cmd[RSetInfo::Password].isEmpty()) dm.ownPassword = cmd[RSetInfo::Password];
        dm.saveAccount(cmd[RSetInfo::Nick], dm.savePassword ? cmd[RSetInfo::Password] : QByteArray(), {});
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
        showMessage(DialogKind::Information, "Current Version: " + fromAnsi(c[RCurrentVersion::Version]) +
                                                 "," + fromAnsi(c[RCurrentVersion::Build]));
    });
    dm.dispatcher.add("TechMsg", [](const ParsedCommand& c) {
        showMessage(DialogKind::Information, fromAnsi(c[TechMsg::Text]));
    });
    // The server sends it to clients it drops; nothing to do.
    dm.dispatcher.add("DisconnectUser", [](const ParsedCommand&) {});
}

} // namespace korvex::session
