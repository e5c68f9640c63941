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

void onGetVersion(ClientContext& ctx, RGetVersion::View cmd) {
    ctx.state.loadCodecInfo(cmd[RGetVersion::Codecs]);
    const auto server = decimalVersion(cmd[RGetVersion::Version]);
    const auto own = decimalVersion(ctx.settings.clientVersion);
    // A version text that is not a number skips the check instead of leaving the logon window disabled.
    if (server && own && *server > *own) {
        const QByteArray address = cmd[RGetVersion::DownloadAddress];
        const QString text = "A new Korvex Client v" + fromAnsi(cmd[RGetVersion::Version]) +
                             " is available and must be installed now to continue.\r\r"
                             "Would you like to download this new version now? \r\r"
                             "(Selecting No will close this program)";
        ClientContext* ctxPtr = &ctx;
        showMessage(DialogKind::InformationYesNo, text, [ctxPtr, address](bool yes) {
            if (yes) {
                platform::openWebAddress(fromAnsi(address));
                ctxPtr->quit();
            } else {
                emit ctxPtr->closeApplicationRequested();
            }
        });
        return;
    }
    emit ctx.versionAccepted();
}

void onLogin(ClientContext& ctx, RLogin::View cmd) {
    if (cmd[RLogin::Result] != "OK") {
        showMessage(DialogKind::Error, langText(TextId::LogonFailed));
        emit ctx.logonRefused();
        return;
    }
    SessionState& state = ctx.state;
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
    emit ctx.loggedOn();

    // After a lost connection the server lists everybody again: what was seen before goes, the own row stays.
    emit ctx.presenceRestarted(cmd[RLogin::Nick], cmd[RLogin::Country], cmd[RLogin::Colour]);
    emit ctx.contactListChanged();

    if (ctx.settings.savePassword) ctx.accounts.save(cmd[RLogin::Nick], cmd[RLogin::Password], {});

    if (isStaff(state.accountType)) ctx.connection.send(net::toServer::GetAllOnLine::OwnNick(state.ownNick));
    ctx.connection.send(net::toServer::GetCList::OwnNick(state.ownNick));
    ctx.connection.send(net::toServer::GetBInfo::OwnNick(state.ownNick));
    ctx.connection.send(net::toServer::GetBList::OwnNick(state.ownNick));

    emit ctx.logonFinished();
    ctx.connection.reconnectTimer->setEnabled(true);
    state.setSessionOnline(true);
}

// A forced log-off ends the session at once (no reconnection could log on again and throw the other session
// out in turn) but ends the program only once the user has closed the notice: it must stay readable.
void endSessionWithNotice(ClientContext& ctx, const QString& notice) {
    ctx.endSession();
    ClientContext* ctxPtr = &ctx;
    showMessage(DialogKind::Information, notice, [ctxPtr](bool) { ctxPtr->quit(); });
}

void onAlreadyLogin(ClientContext& ctx, AlreadyLogin::View) {
    endSessionWithNotice(ctx, "You have been logged off as you have logged in from another location");
}

void onCloseUser(ClientContext& ctx, CloseUser::View cmd) {
    if (ctx.roomWindowLookup) ctx.roomWindowLookup->closeCurrent();
    endSessionWithNotice(ctx, fromAnsi(cmd[CloseUser::Text]));
}

void onNewUser(ClientContext& ctx, RNewUser::View cmd) {
    if (cmd[RNewUser::Result] != "OK") {
        // The server says why in field 3 (taken, not allowed, black-listed); the user needs that to choose
        // again.
        QString text = langText(TextId::RegistrationRefused);
        if (!cmd[RNewUser::Refusal].isEmpty()) text += "\n\n" + fromAnsi(cmd[RNewUser::Refusal]);
        showMessage(DialogKind::Error, text);
        emit ctx.registrationRefused();
        return;
    }
    showMessage(DialogKind::Information, "New user \"" + fromAnsi(cmd[RNewUser::Nick]) +
                                             "\" registered successfully. You may now login as this user.");
    emit ctx.registrationAccepted(cmd[RNewUser::Nick], cmd[RNewUser::Password]);
}

void onSetInfo(ClientContext& ctx, RSetInfo::View cmd) {
    // Only the own profile touches the saved accounts and the password used for the automatic re-logon; an
    // administrator saving someone else's profile must not add that account here.
    SessionState& state = ctx.state;
    if (!state.ownNick.isEmpty() && cmd[RSetInfo::Nick].compare(state.ownNick, Qt::CaseInsensitive) == 0) {
        if (!cmd[RSetInfo::Password].isEmpty()) state.ownPassword = cmd[RSetInfo::Password];
        ctx.accounts.save(cmd[RSetInfo::Nick], ctx.settings.savePassword ? cmd[RSetInfo::Password] : QByteArray(), {});
    }
    showMessage(DialogKind::Information, "Your Info Updated");
}

} // namespace

void registerSessionHandlers(ClientContext& ctx) {
    ClientContext* d = &ctx;
    ctx.listen(onGetVersion);
    ctx.listen(onLogin);
    ctx.listen(onAlreadyLogin);
    ctx.listen(onCloseUser);
    ctx.connection.dispatcher.on(
        [d](p::View) { d->connection.send(net::toServer::p::OwnNick(d->state.ownNick)); });
    ctx.listen(onNewUser);
    ctx.listen(onSetInfo);
    ctx.connection.dispatcher.on([](RCurrentVersion::View c) {
        showMessage(DialogKind::Information,
                    "Current Version: " + fromAnsi(c[RCurrentVersion::Version]) + "," + fromAnsi(c[RCurrentVersion::Build]));
    });
    ctx.connection.dispatcher.on(
        [](TechMsg::View c) { showMessage(DialogKind::Information, fromAnsi(c[TechMsg::Text])); });
    // The server sends it to clients it drops; nothing to do.
    ctx.connection.dispatcher.on([](DisconnectUser::View) {});
}

} // namespace korvex::session
