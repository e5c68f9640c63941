#include "contacts/UiHelpers.h"

#include "contacts/BlockList.h"
#include "net/TBBClient.h"
#include "session/Dialogs.h"
#include "session/TDM.h"

#include <QPainter>
#include <QPixmap>

namespace korvex::contacts {

QIcon DotIcon(const QColor& colour) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker());
    p.drawEllipse(2, 2, 12, 12);
    return QIcon(pm);
}

QByteArray HtmlEscapeBytes(const QByteArray& text) {
    QByteArray out = text;
    out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
    return out;
}

void AskBlock(session::TDM& dm, const QByteArray& nick) {
    using session::DialogKind;
    const QString n = session::FromAnsi(nick);
    if (!session::Dialogs().Ask(DialogKind::Confirmation,
                                "Add user \"" + n + "\" to block list - are you sure?"))
        return;
    SetBlocked(dm, nick, true);
    session::Dialogs().Ask(DialogKind::Information,
                           "User \"" + n +
                               "\" has been added to your block list and may no longer send you private "
                               "messages.");
}

void AskUnblock(session::TDM& dm, const QByteArray& nick) {
    using session::DialogKind;
    if (session::Dialogs().Ask(DialogKind::Confirmation, "Remove user \"" + session::FromAnsi(nick) +
                                                             "\" from block list - are you sure?"))
        SetBlocked(dm, nick, false);
}

bool IsContact(const session::TDM& dm, const QByteArray& nick) {
    const int online = dm.AUserTable.Find("Name", nick, Qt::CaseInsensitive);
    if (online >= 0 && dm.AUserTable.ValueAt(online, "CL") == "1") return true;
    return dm.PUserTable.Find("Name", nick, Qt::CaseInsensitive) >= 0;
}

void AddToContacts(session::TDM& dm, const QByteArray& nick) {
    using session::DialogKind;
    if (nick.compare(dm.OwnNick, Qt::CaseInsensitive) == 0) {
        session::Dialogs().Ask(DialogKind::Information, "You cannot add yourself to your contact list.");
        return;
    }
    if (IsContact(dm, nick)) {
        session::Dialogs().Ask(DialogKind::Information,
                               session::FromAnsi(nick) + " is already in your contact list.");
        return;
    }
    if (dm.MainClient && dm.MainClient->Active()) dm.SendCmd("AddCList", {dm.OwnNick, nick});
}

} // namespace korvex::contacts
