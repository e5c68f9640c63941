// Presence, contact lists, bulletin and block lists.
#include "AccountTypes.h"
#include "Log.h"
#include "Server.h"
#include "Values.h"
#include "net/Protocol.h"

namespace korvex::server {

using net::makeCommand;
using net::ParsedCommand;
using namespace net::toServer;
namespace toClient = net::toClient;

// Returns the nine presence fields in this order: nick, country, sex, age, four empty fields,
// colour. Both presence texts below read this list by position, so adding or removing an entry
// shifts every field after it.
QList<QByteArray> Server::presenceFields(const Account& a) const {
    return {a.nick, a.country, a.sex, QByteArray::number(a.age), {}, {}, {}, {}, QByteArray::number(a.colour)};
}

QByteArray Server::onLineText(const Account& a) const {
    const auto f = presenceFields(a);
    // Returns "OnLine" with exactly the nine presence fields. "CLOnLine" below is the same text
    // plus a tenth field.
    return makeCommand("OnLine", {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
}

QByteArray Server::clOnLineText(const Account& a, bool alert) const {
    const auto f = presenceFields(a);
    // The tenth field is "1" when a logon should alert the contact. It is "0" when the entry is
    // only being listed, as onGetCList and onAddCList do.
    return makeCommand("CLOnLine", {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], alert ? "1" : "0"});
}

// Splits the online sessions, apart from s itself, into two lists: those whose contactIds hold s's
// account, and the remaining staff. The else keeps the lists disjoint. Example: staff A lists s,
// staff B does not, user C does not; the result is contacts = {A}, staff = {B}, and C is told
// nothing.
void Server::presenceWatchers(const Session& s, QList<Session*>& contacts, QList<Session*>& staff) const {
    for (Session* other : std::as_const(m_online)) {
        if (other == &s) continue;
        if (other->contactIds.contains(s.account.id))
            contacts << other;
        else if (isStaff(other->account))
            staff << other;
    }
}

void Server::announceLogon(Session& s) {
    // Users who list him as a contact get "CLOnLine" with the alert; moderators and administrators who do not
    // list him get "OnLine". Never both: "OnLine" would clear the contact mark on their side.
    QList<Session*> contacts, staff;
    presenceWatchers(s, contacts, staff);
    fanOut(contacts, clOnLineText(s.account, true));
    fanOut(staff, onLineText(s.account));
}

// Uses the same split as announceLogon, so each watcher gets exactly one of "CLOffLine" or
// "OffLine".
void Server::announceLogoff(Session& s) {
    QList<Session*> contacts, staff;
    presenceWatchers(s, contacts, staff);
    fanOut(contacts, makeCommand("CLOffLine", {s.account.nick}));
    fanOut(staff, makeCommand("OffLine", {s.account.nick}));
}

void Server::onGetAllOnLine(Session& s, const ParsedCommand& cmd) {
    // Anyone who is not staff is refused, and the log reason carries their account type.
    if (!isStaff(s.account)) return refuse(s, cmd, QStringLiteral("user type %1").arg(s.account.type));
    QList<QByteArray> texts;
    for (Session* other : std::as_const(m_online))
        if (other != &s && !s.contactIds.contains(other->account.id)) texts << onLineText(other->account);
    sendBatch(s, texts);
}

void Server::onGetCList(Session& s, const ParsedCommand&) {
    QList<QByteArray> texts;
    // Rebuilds contactIds from storage, so ids that are not stored are dropped. presenceWatchers
    // and privateRefusal both read this set.
    s.contactIds.clear();
    for (const Account& c : m_storage.contactsOf(s.account.id)) {
        s.contactIds.insert(c.id);
        if (Session* online = onlineSession(c.nick))
            texts << clOnLineText(online->account, false);
        else
            texts << makeCommand("CLOffLine", {c.nick});
    }
    sendBatch(s, texts);
}

void Server::onAddCList(Session& s, const ParsedCommand& cmd) {
    // The owner field must be the sender's own nick, so a user can only change his own list.
    if (!isSelf(s, cmd[AddCList::OwnNick]))
        return refuse(s, cmd, QStringLiteral("names another user as the owner"));
    std::optional<Account> target = m_storage.findAccount(cmd[AddCList::Target]);
    if (!target)
        return refuse(s, cmd, QStringLiteral("unknown user"),
                      "User " + safeField(cmd[AddCList::Target].left(32)) + " does not exist.");
    // Adding yourself or someone already listed does nothing and sends no reply.
    if (target->id == s.account.id || s.contactIds.contains(target->id)) return;
    // The limit is checked against the in-memory set, not against storage.
    if (s.contactIds.size() >= m_config.maxContacts)
        return refuse(s, cmd, QStringLiteral("contact list full"), "Your contact list is full.");
    // Storage and the session set are updated together, so later presence routing sees the new
    // contact at once.
    m_storage.addContact(s.account.id, target->id);
    s.contactIds.insert(target->id);
    if (Session* online = onlineSession(target->nick))
        send(s, clOnLineText(online->account, false));
    else
        send(s, makeCommand("CLOffLine", {target->nick}));
}

void Server::onDelCList(Session& s, const ParsedCommand& cmd) {
    if (!isSelf(s, cmd[DelCList::OwnNick]))
        return refuse(s, cmd, QStringLiteral("names another user as the owner"));
    std::optional<Account> target = m_storage.findAccount(cmd[DelCList::Target]);
    // An unknown target is not refused. If the name is a valid nickname it is echoed back as
    // deleted.
    if (!target) {
        // A stale entry on the client's side: let it go there too.
        if (isValidNickname(cmd[DelCList::Target]))
            send(s, makeCommand("RDelCList", {cmd[DelCList::Target]}));
        return;
    }
    m_storage.removeContact(s.account.id, target->id);
    s.contactIds.remove(target->id);
    // The reply carries the stored spelling of the nick, not the typed one.
    send(s, makeCommand("RDelCList", {target->nick}));
}

void Server::onGetBInfo(Session& s, const ParsedCommand&) {
    QList<QByteArray> texts;
    for (const QByteArray& line : m_storage.bulletinPanel())
        texts << makeCommand("RGetBInfo", {safeField(line.left(255))});
    sendBatch(s, texts);
}

void Server::onGetBList(Session& s, const ParsedCommand&) {
    QByteArray text;
    // Every name, the last one included, is followed by CR LF. An empty list sends one empty
    // field.
    for (const QByteArray& name : m_storage.blockList(s.account.id)) text += name + "\r\n";
    send(s, makeCommand("RGetBList", {text}));
}

void Server::onSetBList(Session& s, const ParsedCommand& cmd) {
    // Names separated by CR LF (a bare LF is taken too); empty lines are skipped rather than ending the list,
    // duplicates kept once. Registered names are stored in their canonical spelling.
    QList<QByteArray> names;
    QSet<QByteArray> keys;
    QByteArray text = cmd[SetBList::Names];
    // Example: "a\r\n\r\nb\nA" splits into "a", "", "b", "A". The empty line is skipped, and "A"
    // is dropped if nickKey gives it the same key as "a".
    text.replace('\r', "");
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray name = raw.trimmed();
        // Names longer than 64 bytes are dropped silently, not refused.
        if (name.isEmpty() || name.size() > 64 || keys.contains(nickKey(name))) continue;
        // The refusal is sent once, at the first name past the limit. The rest are discarded, and
        // the names kept so far are still stored.
        if (names.size() >= m_config.maxBlockListEntries) {
            refuse(s, cmd, QStringLiteral("block list longer than %1").arg(m_config.maxBlockListEntries),
                   "Your block list is full; the last names were not stored.");
            break;
        }
        keys.insert(nickKey(name));
        names << name;
    }
    // Spellings are made canonical only after de-duplication, so the keys come from the names as
    // typed.
    for (QByteArray& name : names)
        if (auto a = m_storage.findAccount(name)) name = a->nick;
    // Replaces the whole stored list, so an empty field clears it.
    m_storage.setBlockList(s.account.id, names);
    // privateRefusal checks blockedKeys, so the new list applies to this session at once.
    s.blockedKeys = keys;
}

} // namespace korvex::server
