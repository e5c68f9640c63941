/*
 * Builds the About box as rich text from the client context and shows it as an information dialog.
 * aboutText reads the framed connection's endpoint and whether it is active, plus the version and
 * host names from the settings. It escapes each text from those sources before putting it into the
 * HTML. showAbout only hands the result to the dialogs service.
 */
#include "shell/About.h"

#include "net/FramedConnection.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

#include <QtGlobal>

namespace korvex::shell {

QString aboutText(session::ClientContext& ctx) {
    const net::FramedConnection& link = ctx.connection.framed();
    // The connection is opened by host name (Data/addr.dat), by address only when no name is given.
    const QString where = link.host().isEmpty() ? link.address() : link.host();
    // With neither a host nor an address the line reads "none chosen". A host h on port 5000 with
    // the connection inactive gives "h:5000 (not connected)".
    const QString server = where.isEmpty()
                               ? QStringLiteral("none chosen")
                               : QStringLiteral("%1:%2 (%3)")
                                     .arg(where.toHtmlEscaped())
                                     .arg(link.port())
                                     .arg(ctx.connection.active() ? QStringLiteral("connected")
                                                                  : QStringLiteral("not connected"));
    // The link uses the web host when it is set and the mail domain otherwise; with both empty,
    // the site line is left out.
    const QByteArray host = ctx.settings.webHost.isEmpty() ? ctx.settings.mailDomain : ctx.settings.webHost;
    const QString site = session::fromAnsi(host).toHtmlEscaped();
    QString text = QStringLiteral("<p><b>About</b></p><p>Version %1</p>")
                       .arg(session::fromAnsi(ctx.settings.clientVersion).toHtmlEscaped());
    // The maker's line; the message box opens its address (below) in the user's browser when clicked.
    text += QStringLiteral("<p>Korvex, voice and text chat, by the Korvex developers.</p>");
    // qVersion() is the Qt library loaded at run time and QT_VERSION_STR is the one compiled
    // against; the two differ when the program runs on another Qt.
    text += QStringLiteral("<p>Qt %1 (built with %2)</p>")
                .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    text += QStringLiteral("<p>Server: %1</p>").arg(server);
    // Both %1 take the same escaped site, so the link's text is the host it points to.
    if (!site.isEmpty()) text += QStringLiteral("<p><a href=\"https://%1/\">%1</a></p>").arg(site);
    return text;
}

void showAbout(session::ClientContext& ctx) {
    session::dialogs().ask(session::DialogKind::Information, aboutText(ctx));
}

} // namespace korvex::shell
