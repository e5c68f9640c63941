/*
 * Shared helpers for the contact windows: a drawn status dot for icons, HTML escaping of raw
 * nickname bytes, and the block, unblock and add-to-contacts actions. Each action asks or informs
 * the user through the session's dialogs before it changes the block list or sends a request to
 * the server.
 */
#include "contacts/UiHelpers.h"

#include "contacts/BlockList.h"
#include "contacts/ContactList.h"
#include "net/FramedConnection.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

#include <QPainter>
#include <QPixmap>

namespace korvex::contacts {

QIcon dotIcon(const QColor& colour) {
    QPixmap pm(16, 16);
    // A new QPixmap holds undefined pixels, so it is cleared first; only a 12 by 12 circle inset 2
    // pixels from each edge is painted, with a darker rim.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker());
    p.drawEllipse(2, 2, 12, 12);
    return QIcon(pm);
}

QByteArray htmlEscapeBytes(const QByteArray& text) {
    QByteArray out = text;
    // '&' is replaced first, or the '&' of each inserted "&lt;" would itself become "&amp;lt;".
    // For example, a<b becomes a&lt;b.
    out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
    return out;
}

void askBlock(session::ClientContext& ctx, const QByteArray& nick) {
    using session::DialogKind;
    const QString n = session::fromAnsi(nick);
    // A cancelled question leaves the block list untouched and shows no information box.
    if (!session::dialogs().ask(DialogKind::Confirmation,
                                "Add user \"" + n + "\" to block list - are you sure?"))
        return;
    setBlocked(ctx, nick, true);
    session::dialogs().ask(DialogKind::Information,
                           "User \"" + n +
                               "\" has been added to your block list and may no longer send you private "
                               "messages.");
}

void askUnblock(session::ClientContext& ctx, const QByteArray& nick) {
    using session::DialogKind;
    if (session::dialogs().ask(DialogKind::Confirmation, "Remove user \"" + session::fromAnsi(nick) +
                                                             "\" from block list - are you sure?"))
        setBlocked(ctx, nick, false);
}

bool isContact(const session::ClientContext& ctx, const QByteArray& nick) {
    return ContactList::of(ctx).isContact(nick);
}

void addToContacts(session::ClientContext& ctx, const QByteArray& nick) {
    using session::DialogKind;
    // Compared ignoring case, so a user logged on as "Bob" cannot add "bob".
    if (nick.compare(ctx.state.ownNick, Qt::CaseInsensitive) == 0) {
        session::dialogs().ask(DialogKind::Information, "You cannot add yourself to your contact list.");
        return;
    }
    if (isContact(ctx, nick)) {
        session::dialogs().ask(DialogKind::Information,
                               session::fromAnsi(nick) + " is already in your contact list.");
        return;
    }
    // While disconnected, nothing is sent and no message is shown.
    if (ctx.connection.active())
        ctx.connection.send(net::toServer::AddCList::OwnNick(ctx.state.ownNick),
                            net::toServer::AddCList::Target(nick));
}

} // namespace korvex::contacts
