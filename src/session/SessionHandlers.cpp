#include "formats/LineFile.h"
#include "platform/Timer.h"
#include "platform/WebAddress.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "net/Protocol.h"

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
    dm.state.loadCodecInfo(cmd[RGetVersion::Codecs]);
    const auto server = decimalVersion(cmd[RGetVersion::Version]);
    const auto own = decimalVersion(dm.settings.clientVersion);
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
            } else {
                emit dmp->closeApplicationRequested();
            }
        });
        return;
    }
    emit dm.versionAccepted();
}

void onLogin(ClientContext& dm, const ParsedCommand& cmd) {
    if (cmd[RLogin::Result] != "OK") {
        showMessage(DialogKind::Error, langText(TextId::LogonFailed));
        emit dm.logonRefused();
        return;
    }
    SessionState& state = dm.state;
    state.ownNick = cmd[RLogin::Nick];
    state.ownPassword = cmd[RLogin::Password];
    state.accountType = parseAccountType(cmd[RLogin::UserType]);
    state.loggedIn = true;
    Restrictions::parse(cmd[RLogin::Flags], state.restrictions);
    state.soundPort = formats::safeNumber(cmd[RLogin::SoundPort]);
    state.videoPort = formats::safeNumber(cmd[RLogin::VideoPort]);
    state.ownEmail = cmd[RLogin::Email];
    state.ownFullName = cmd[RLogin::FullName];

    // The main window appears (hidden to the tray after an automatic logon).
    emit dm.loggedOn();

    // After a lost connection the server lists everybody again: what was seen before goes, the own row stays.
    emit dm.presenceRestarted(cmd[RLogin::Nick], cmd[RLogin::Country], cmd[RLogin::Colour]);
    emit dm.contactListChanged();

    if (dm.settings.savePassword) dm.accounts.save(cmd[RLogin::Nick], cmd[RLogin::Password], {});

    if (isStaff(state.accountType)) dm.connection.send("GetAllOnLine", {state.ownNick});
    dm.connection.send("GetCList", {state.ownNick});
    dm.connection.send("GetBInfo", {state.ownNick});
    dm.connection.send("GetBList", {state.ownNick});

    emit dm.logonFinished();
    dm.connection.reconnectTimer->setEnabled(true);
    state.setSessionOnline(true);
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
    if (dm.roomWindowLookup) dm.roomWindowLookup->closeCurrent();
    endSessionWithNotice(dm, fromAnsi(cmd[CloseUser::Text]));
}

void onNewUser(ClientContext& dm, const ParsedCommand& cmd) {
    if (cmd[RNewUser::Result] != "OK") {
        // The server says why in field 3 (taken, not allowed, black-listed); the user needs that to choose
        // again.
        QString text = langText(TextId::RegistrationRefused);
        if (!cmd[RNewUser::Refusal].isEmpty()) text += "\n\n" + fromAnsi(cmd[RNewUser::Refusal]);
        showMessage(DialogKind::Error, text);
        emit dm.registrationRefused();
        return;
    }
    showMessage(DialogKind::Information, "New user \"" + fromAnsi(cmd[RNewUser::Nick]) +
                                             "\" registered successfully. You may now login as this user.");
    emit dm.registrationAccepted(cmd[RNewUser::Nick], cmd[RNewUser::Password]);
}

void onSetInfo(ClientContext& dm, const ParsedCommand& cmd) {
    // Only the own profile touches the saved accounts and the password used for the automatic re-logon; an
    // administrator saving someone else's profile must not add that account here.
    SessionState& state = dm.state;
    if (!state.ownNick.isEmpty() && cmd[RSetInfo::Nick].compare(state.ownNick, Qt::CaseInsensitive) == 0) {
        if (!cmd[RSetInfo::Password].isEmpty()) state.ownPassword = cmd[RSetInfo::Password];
        dm.accounts.save(cmd[RSetInfo::Nick], dm.settings.savePassword ? cmd[RSetInfo::Password] : QByteArray(), {});
    }
    showMessage(DialogKind::Information, "Your Info Updated");
}

} // namespace

void registerSessionHandlers(ClientContext& dm) {
    ClientContext* d = &dm;
    dm.connection.dispatcher.add("RGetVersion", [d](const ParsedCommand& c) { onGetVersion(*d, c); });
    dm.connection.dispatcher.add("RLogin", [d](const ParsedCommand& c) { onLogin(*d, c); });
    dm.connection.dispatcher.add("AlreadyLogin", [d](const ParsedCommand& c) { onAlreadyLogin(*d, c); });
    dm.connection.dispatcher.add("CloseUser", [d](const ParsedCommand& c) { onCloseUser(*d, c); });
    dm.connection.dispatcher.add("p",
                                 [d](const ParsedCommand&) { d->connection.send("p", {d->state.ownNick}); });
    dm.connection.dispatcher.add("RNewUser", [d](const ParsedCommand& c) { onNewUser(*d, c); });
    dm.connection.dispatcher.add("RSetInfo", [d](const ParsedCommand& c) { onSetInfo(*d, c); });
    dm.connection.dispatcher.add("RCurrentVersion", [](const ParsedCommand& c) {
        showMessage(DialogKind::Information,
                    "Current Version: " + fromAnsi(c[RCurrentVersion::Version]) + "," + fromAnsi(c[RCurrentVersion::Build]));
    });
    dm.connection.dispatcher.add("TechMsg", [](const ParsedCommand& c) {
        showMessage(DialogKind::Information, fromAnsi(c[TechMsg::Text]));
    });
    // The server sends it to clients it drops; nothing to do.
    dm.connection.dispatcher.add("DisconnectUser", [](const ParsedCommand&) {});
}

} // namespace korvex::session
