#include "formats/LineFile.h"
#include "platform/Timer.h"
#include "platform/WebAddress.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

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
    dm.state.loadCodecInfo(cmd.field(4));
    const auto server = decimalVersion(cmd.field(2));
    const auto own = decimalVersion(dm.settings.clientVersion);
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
            } else {
                emit dmp->closeApplicationRequested();
            }
        });
        return;
    }
    emit dm.versionAccepted();
}

void onLogin(ClientContext& dm, const ParsedCommand& cmd) {
    if (cmd.field(1) != "OK") {
        showMessage(DialogKind::Error, langText(14));
        emit dm.logonRefused();
        return;
    }
    SessionState& state = dm.state;
    state.ownNick = cmd.field(2);
    state.ownPassword = cmd.field(3);
    state.accountType = parseAccountType(cmd.field(5));
    state.loggedIn = true;
    Restrictions::parse(cmd.field(7), state.restrictions);
    state.soundPort = formats::safeNumber(cmd.field(9));
    state.videoPort = formats::safeNumber(cmd.field(10));
    state.ownEmail = cmd.field(11);
    state.ownFullName = cmd.field(12);

    // The main window appears (hidden to the tray after an automatic logon).
    emit dm.loggedOn();

    // After a lost connection the server lists everybody again: what was seen before goes, the own row stays.
    dm.forgetPresence();
    if (!dm.onlineUsers.locate("Name", state.ownNick, Qt::CaseInsensitive))
        dm.onlineUsers.append({{"Name", cmd.field(2)}, {"Country", cmd.field(4)}});
    emit dm.contactNodeAdded("AIM", cmd.field(2), "1", cmd.field(8));
    emit dm.contactListChanged();

    if (dm.settings.savePassword) dm.accounts.save(cmd.field(2), cmd.field(3), {});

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
    if (!dm.roomWindows.eof() && dm.roomWindowLookup)
        dm.roomWindowLookup->close(dm.roomWindows.value("FormName"));
    endSessionWithNotice(dm, fromAnsi(cmd.field(1)));
}

void onNewUser(ClientContext& dm, const ParsedCommand& cmd) {
    if (cmd.field(1) != "OK") {
        // The server says why in field 3 (taken, not allowed, black-listed); the user needs that to choose
        // again.
        QString text = langText(13);
        if (!cmd.field(3).isEmpty()) text += "\n\n" + fromAnsi(cmd.field(3));
        showMessage(DialogKind::Error, text);
        emit dm.registrationRefused();
        return;
    }
    showMessage(DialogKind::Information, "New user \"" + fromAnsi(cmd.field(2)) +
                                             "\" registered successfully. You may now login as this user.");
    emit dm.registrationAccepted(cmd.field(2), cmd.field(3));
}

void onSetInfo(ClientContext& dm, const ParsedCommand& cmd) {
    // Only the own profile touches the saved accounts and the password used for the automatic re-logon; an
    // administrator saving someone else's profile must not add that account here.
    SessionState& state = dm.state;
    if (!state.ownNick.isEmpty() && cmd.field(1).compare(state.ownNick, Qt::CaseInsensitive) == 0) {
        if (!cmd.field(5).isEmpty()) state.ownPassword = cmd.field(5);
        dm.accounts.save(cmd.field(1), dm.settings.savePassword ? cmd.field(5) : QByteArray(), {});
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
                    "Current Version: " + fromAnsi(c.field(1)) + "," + fromAnsi(c.field(2)));
    });
    dm.connection.dispatcher.add("TechMsg", [](const ParsedCommand& c) {
        showMessage(DialogKind::Information, fromAnsi(c.field(1)));
    });
    // The server sends it to clients it drops; nothing to do.
    dm.connection.dispatcher.add("DisconnectUser", [](const ParsedCommand&) {});
}

} // namespace korvex::session
