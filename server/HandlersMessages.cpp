// Private messages, typing notices, user search, administrator tools.
#include "Log.h"
#include "Server.h"
#include "Values.h"

#include "net/Clock.h"
#include "net/Protocol.h"

namespace korvex::server {

using net::makeCommand;
using net::ParsedCommand;
using namespace net::toServer;
namespace toClient = net::toClient;

namespace {
// Read receipts older than this are no longer relayed; a session remembers at most this many.
constexpr qint64 kReceiptLifetimeMs = 10 * 60 * 1000;
// Caps each recipient session's receipts list. When a new entry would exceed it, the oldest entry
// is evicted.
constexpr int kMaxPendingReceipts = 256;
} // namespace

// Returns why the recipient refuses private traffic from the sender, or an empty string when it is
// allowed. Blocking is checked first, so a blocked sender gets "blocked" even if contacts-only
// also applies. Private messages, typing notices and room invites all use this.
QString Server::privateRefusal(const Session& sender, const Session& recipient) const {
    if (recipient.blockedKeys.contains(sender.nickKey)) return QStringLiteral("blocked");
    if (recipient.account.contactsOnly && !recipient.contactIds.contains(sender.account.id))
        return QStringLiteral("contacts only");
    return {};
}

void Server::onPrivMsg(Session& s, const ParsedCommand& cmd) {
    if (!isSelf(s, cmd[PrivMsg::Sender])) return refuse(s, cmd, QStringLiteral("names another sender"));
    const QByteArray& html = cmd[PrivMsg::Html];
    const QByteArray& window = cmd[PrivMsg::Window];
    // The size limit is checked in bytes on the HTML field, before the recipient is looked up.
    if (html.size() > m_config.maxMessageBytes)
        return refuse(s, cmd, QStringLiteral("message of %1 bytes").arg(html.size()), "Your message is too long.");
    Session* peer = onlineSession(cmd[PrivMsg::Peer]);
    if (!peer) {
        // The account lookup only chooses the wording of the refusal. The message is not stored in
        // either case.
        const bool exists = m_storage.findAccount(cmd[PrivMsg::Peer]).has_value();
        return refuse(s, cmd,
                      exists ? QStringLiteral("recipient offline") : QStringLiteral("unknown recipient"),
                      safeField(cmd[PrivMsg::Peer].left(32)) +
                          (exists ? " is not online; the message was not delivered."
                                  : " does not exist; the message was not delivered."));
    }
    // The log reason differs, but the user sees the same text for "blocked" and "contacts only".
    if (const QString why = privateRefusal(s, *peer); !why.isEmpty())
        return refuse(s, cmd, why, peer->account.nick + " does not accept your messages.");

    const qint64 now = net::Clock::currentMs();
    auto& receipts = peer->receipts;
    // Expired receipts are pruned on each delivery. If 256 fresh entries remain, the first is
    // removed before appending, so the list never exceeds 256.
    receipts.removeIf([&](const PendingReceipt& r) { return now - r.deliveredMs > kReceiptLifetimeMs; });
    if (receipts.size() >= kMaxPendingReceipts) receipts.removeFirst();
    // Recorded on the recipient's session, keyed by sender account id and window. onRRPrivMsg
    // answers only receipts that match an entry here.
    receipts.append({s.account.id, window, now});

    send(*peer, makeCommand("PrivMsg", {s.account.nick, html, window}));
    send(s, makeCommand("RPrivMsg", {peer->account.nick, s.account.nick, window}));
}

void Server::onRRPrivMsg(Session& s, const ParsedCommand& cmd) {
    // Relayed only for a message this user really received from that sender, once per message.
    Session* sender = onlineSession(cmd[RRPrivMsg::Sender]);
    // If the sender is offline the receipt is dropped silently. The pending entry stays until it
    // expires or is evicted.
    if (!sender) return;
    const qint64 now = net::Clock::currentMs();
    auto it = std::find_if(s.receipts.begin(), s.receipts.end(), [&](const PendingReceipt& r) {
        return r.senderId == sender->account.id && r.window == cmd[RRPrivMsg::Window] &&
               now - r.deliveredMs <= kReceiptLifetimeMs;
    });
    // Without a match, including a second receipt for the same message, nothing is relayed.
    if (it == s.receipts.end()) return refuse(s, cmd, QStringLiteral("no such message pending"));
    // Erasing the first match makes each delivery answerable once. Two messages in one window
    // leave two entries.
    s.receipts.erase(it);
    send(*sender, makeCommand("RRPrivMsg", {s.account.nick, cmd[RRPrivMsg::Window]}));
}

void Server::onTyping(Session& s, const ParsedCommand& cmd) {
    if (!isSelf(s, cmd[Typing::OwnNick])) return refuse(s, cmd, QStringLiteral("names another sender"));
    // A room name in field 2 is the room form of the notice, handled with the rooms.
    if (!cmd[Typing::Room].isEmpty()) return m_rooms->onTyping(s, cmd);
    Session* peer = onlineSession(cmd[Typing::Peer]);
    // An offline peer, or a notice to oneself, is dropped without a reply.
    if (!peer || peer == &s) return;
    if (const QString why = privateRefusal(s, *peer); !why.isEmpty()) return refuse(s, cmd, why);
    // The relayed notice always carries "1" in its last field and an empty room field.
    send(*peer, makeCommand("Typing", {s.account.nick, {}, peer->account.nick, "1"}));
}

void Server::onFind(Session& s, const ParsedCommand& cmd) {
    SearchQuery q;
    // The nick fragment is trimmed and cut to 32 bytes.
    q.nickPart = cmd[Find::Nick].trimmed().left(32);
    const QByteArray sex = cmd[Find::Sex].trimmed();
    // Any value other than "M" or "F" leaves q.sex as SearchQuery initialises it.
    if (sex == "M" || sex == "F") q.sex = sex;
    bool ok = false;
    // toInt resets ok on each call. Unparsable or negative bounds are ignored, here and for AgeTo
    // on the next line.
    if (int from = cmd[Find::AgeFrom].trimmed().toInt(&ok); ok && from >= 0) q.ageFrom = from;
    if (int to = cmd[Find::AgeTo].trimmed().toInt(&ok); ok && to >= 0) q.ageTo = to;
    q.country = cleanCountryCode(cmd[Find::Country]);
    q.limit = m_config.maxSearchResults;
    QList<QByteArray> texts;
    // The result count is capped by maxSearchResults.
    for (const Account& a : m_storage.search(q)) {
        const bool online = onlineSession(a.nick) != nullptr;
        texts << net::buildCommand(
            toClient::RFind::Result("OK"), toClient::RFind::User(a.nick), toClient::RFind::Country(a.country),
            toClient::RFind::Sex(a.sex), toClient::RFind::Age(QByteArray::number(a.age)),
            toClient::RFind::Status(online ? "OnLine" : "OffLine"), toClient::RFind::Room({}));
    }
    // An empty result becomes a single "RFind" with "NO".
    if (texts.isEmpty()) texts << makeCommand("RFind", {"NO"});
    sendBatch(s, texts);
}


} // namespace korvex::server
