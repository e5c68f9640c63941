// Version check, registration, logon, profiles.
#include "AccountTypes.h"
#include "Log.h"
#include "Mailer.h"
#include "Server.h"
#include "Values.h"

#include "net/Clock.h"
#include "net/Envelope.h"
#include "net/Protocol.h"

namespace korvex::server {

using net::makeCommand;
using net::ParsedCommand;
using namespace net::toServer;
namespace toClient = net::toClient;

namespace {

// Length is counted in bytes and must lie within kMinPasswordLength..kMaxPasswordLength. Any
// control byte below 32 refuses the password; bytes of 128 and up pass because of the unsigned
// cast.
bool isAcceptablePassword(const QByteArray& pw) {
    if (pw.size() < kMinPasswordLength || pw.size() > kMaxPasswordLength) return false;
    return std::none_of(pw.begin(), pw.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

// Client-supplied identifiers (MAC address, PC id) are stored for the black list; keep them short and printable.
QByteArray cleanId(const QByteArray& text) {
    // Cut to 64 bytes first, then each control byte is replaced by a space. Example: "AB\tCD" is
    // stored as "AB CD".
    QByteArray out = text.left(64);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return out;
}

// Unescaped free text for the e-mail: 0x9A/0x9C are ordinary windows-1252 letters there; control characters
// (header injection) are not.
QByteArray cleanText(const QByteArray& text, int max) {
    // Treats the text the same way as cleanId, with a length chosen by the caller; bytes from 128
    // up are kept.
    QByteArray out = text.left(max);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return out;
}

} // namespace

// Answers with the configured newest version, download address and codec list. Nothing the client
// sent affects the reply.
void Server::onGetVersion(Session& s, const ParsedCommand&) {
    send(s, net::buildCommand(toClient::RGetVersion::Result("OK"),
                              toClient::RGetVersion::Version(m_config.newestVersion),
                              toClient::RGetVersion::DownloadAddress(m_config.downloadAddress),
                              toClient::RGetVersion::Codecs(m_config.codecListText())));
}

void Server::onPing(Session&, const ParsedCommand&) {
    // Liveness only (Input already noted the time). Never answered: the client answers every "p" with "p".
}

// The checks run in this order: nickname, password, age, the optional e-mail, the black list and a
// taken name. Only after all of them pass is the password hashed off the event thread.
void Server::onNewUser(Session& s, const ParsedCommand& cmd) {
    const QByteArray nick = cmd[NewUser::Nick];
    const QByteArray password = cmd[NewUser::Password];
    // Each refusal is logged through refuse and also answered with RNewUser "NO", carrying the
    // nick cut to 32 bytes and passed through safeField.
    auto refuseWith = [&](const QString& why, const QByteArray& text) {
        refuse(s, cmd, why);
        send(s, makeCommand("RNewUser", {"NO", safeField(nick.left(32)), text}));
    };
    if (!isValidNickname(nick))
        return refuseWith(QStringLiteral("invalid nickname"),
                          "Nicknames have 4 to 26 characters: letters, digits, _ - and . only.");
    if (!isAcceptablePassword(password))
        return refuseWith(QStringLiteral("unacceptable password"), "Passwords have 5 to 64 characters.");
    if (!isValidAgeText(cmd[NewUser::Age].trimmed()))
        return refuseWith(QStringLiteral("invalid age"), "The age must be a number from 1 to 150.");
    // An empty e-mail is accepted; only a non-empty address has to be valid.
    if (!cmd[NewUser::Email].isEmpty() && !isValidEmailAddress(cmd[NewUser::Email]))
        return refuseWith(QStringLiteral("invalid e-mail address"), "The e-mail address is not valid.");
    const QByteArray mac = cleanId(cmd[NewUser::MacAddress]);
    const QByteArray pcId = cleanId(cmd[NewUser::PcId]);
    // Checked by name, address, cleaned MAC and PC id together, as of today's date.
    if (m_storage.isBlacklisted(nick, s.address, mac, pcId, net::Clock::currentDateTime().date()))
        return refuseWith(QStringLiteral("black-listed"), "Registration is not possible from this computer.");
    // Only an early answer; createAccount below has the final say.
    if (m_storage.findAccount(nick))
        return refuseWith(QStringLiteral("nickname taken"), "This nickname is taken.");

    Account a;
    a.nick = nick;
    a.country = cleanCountryCode(cmd[NewUser::Country]);
    a.sex = sexFromGenderText(cmd[NewUser::Gender]);
    a.age = cleanAge(cmd[NewUser::Age]);
    a.regMac = mac;
    a.regPcId = pcId;
    a.email = cmd[NewUser::Email];
    // Shared so the worker can write the hash and the completion can read it after the worker has
    // finished.
    auto hash = std::make_shared<QByteArray>();
    offThread(
        s, [hasher = m_hasher, hash, password] { *hash = hasher->hash(password); },
        [this, cmd, a, hash, password](Session* s, const QString& error) mutable {
            // A null session means the connection closed during hashing; no account is created
            // then.
            if (!s) return;
            if (!error.isEmpty()) {
                refuse(*s, cmd, QStringLiteral("password hashing failed: %1").arg(error));
                send(*s,
                     makeCommand("RNewUser", {"NO", a.nick, "The server is busy. Please try again later."}));
                return;
            }
            a.passwordHash = *hash;
            // The name may have been taken while the password was hashed; the database has the last word.
            if (m_storage.createAccount(a) == 0) {
                refuse(*s, cmd, QStringLiteral("nickname taken"));
                send(*s, makeCommand("RNewUser", {"NO", a.nick, "This nickname is taken."}));
                return;
            }
            logLine(QStringLiteral("#%1 registered %2").arg(s->id).arg(QString::fromLatin1(a.nick)));
            // The OK reply echoes the chosen password back to the client.
            send(*s, makeCommand("RNewUser", {"OK", a.nick, password}));
        });
}

// Failed logons are limited per address. A window restarts once it has run out, logons are refused
// while the count is at the limit, and logons are parked while failures plus pending checks could
// reach it.
void Server::onLogin(Session& s, const ParsedCommand& cmd) {
    const qint64 now = net::Clock::currentMs();
    FailedLogons& failed = m_failedLogons[s.address];
    // Example: with a 300 s window started at 1,000,000 ms, a logon at 1,400,000 ms comes 400,000
    // ms later, which is over 300,000, so the count restarts at zero.
    if (now - failed.windowStartMs > qint64(m_config.failedLogonWindowSeconds) * 1000) {
        failed.count = 0;
        failed.windowStartMs = now;
    }
    if (failed.count >= m_config.maxFailedLogons) {
        refuse(s, cmd, QStringLiteral("too many failed logons from %1").arg(QString::fromLatin1(s.address)));
        send(s, makeCommand("RLogin", {"NO", "Too many failed logons. Please try again later."}));
        return;
    }
    // Example: maxFailedLogons 5, count 3 and checking 2 make 5, so this attempt parks. Its input
    // stays paused until logonChecked resumes it, and it may park again.
    if (failed.count + failed.checking >= m_config.maxFailedLogons) {
        // Every check under way might fail: this one waits until one of them is decided.
        s.inputPaused = true;
        s.parkedCommand = cmd;
        failed.waiting.append(s.id);
        return;
    }
    std::optional<Account> found = m_storage.findAccount(cmd[Login::Nick]);
    // An unknown nickname counts as a failure at once and gets the same answer as a wrong
    // password, so the two cannot be told apart.
    if (!found) {
        ++failed.count;
        refuse(s, cmd,
               QStringLiteral("wrong nickname or password for \"%1\"")
                   .arg(QString::fromLatin1(cmd[Login::Nick].left(32))));
        send(s, makeCommand("RLogin", {"NO", "Wrong nickname or password."}));
        return;
    }
    // Counted before the check starts; logonChecked takes it back when the check ends.
    ++failed.checking;
    auto verified = std::make_shared<bool>(false);
    // Copied because the session may be gone by the time the completion runs.
    const QByteArray address = s.address;
    offThread(
        s,
        [hasher = m_hasher, verified, hash = found->passwordHash, password = cmd[Login::Password]] {
            *verified = hasher->verify(hash, password);
        },
        [this, cmd, verified, address, id = found->id, hash = found->passwordHash](Session* s,
                                                                                   const QString&) {
            // Runs before the null test, so the counters are settled even when the connection
            // closed during the check.
            logonChecked(address, !*verified);
            if (!s) return;
            if (!*verified) {
                refuse(*s, cmd,
                       QStringLiteral("wrong nickname or password for \"%1\"")
                           .arg(QString::fromLatin1(cmd[Login::Nick].left(32))));
                send(*s, makeCommand("RLogin", {"NO", "Wrong nickname or password."}));
                return;
            }
            finishLogin(*s, cmd, id, hash);
        });
}

// checking never drops below zero. The waiting list is taken out before the entry may be erased,
// and every waiting session that is still open gets its input back. The entry is removed only when
// a success leaves no failures and no pending checks; a success does not clear earlier failures.
void Server::logonChecked(const QByteArray& address, bool failedCheck) {
    auto it = m_failedLogons.find(address);
    if (it == m_failedLogons.end()) return;
    it->checking = std::max(0, it->checking - 1);
    if (failedCheck) ++it->count;
    const QList<quint64> waiting = std::exchange(it->waiting, {});
    if (!failedCheck && it->count == 0 && it->checking == 0) m_failedLogons.erase(it);
    for (quint64 id : waiting)
        if (Session* w = findSession(id); w && !w->closing) resumeInput(*w);
}

void Server::finishLogin(Session& s, const ParsedCommand& cmd, qint64 accountId,
                         const QByteArray& checkedHash) {
    const QByteArray password = cmd[Login::Password];
    const QByteArray mac = cleanId(cmd[Login::MacAddress]);
    const QByteArray pcId = cleanId(cmd[Login::PcId]);
    auto refuseWith = [&](const QString& why, const QByteArray& text) {
        refuse(s, cmd, why);
        send(s, makeCommand("RLogin", {"NO", text}));
    };
    // The account as it is now: the password may have changed while the old one was checked.
    std::optional<Account> found = m_storage.accountById(accountId);
    if (!found || found->passwordHash != checkedHash)
        return refuseWith(QStringLiteral("wrong nickname or password for \"%1\"")
                              .arg(QString::fromLatin1(cmd[Login::Nick].left(32))),
                          "Wrong nickname or password.");
    Account account = *found;
    const QDate today = net::Clock::currentDateTime().date();
    // An administrator is refused only by a ban on his name: one on an address or machine he shares with a
    // banned user must not lock the service's own administration out.
    const bool admin = isAdministrator(account);
    // For an administrator, empty address, MAC and PC id are passed, so only his name is compared.
    if (m_storage.isBlacklisted(account.nick, admin ? QByteArray() : s.address, admin ? QByteArray() : mac,
                                admin ? QByteArray() : pcId, today))
        return refuseWith(QStringLiteral("black-listed"), "Access denied: you are on the black list.");
    // A lapsed type is reset to 0 with no expiry, both in storage and in this copy, before any
    // reply reports it.
    if (account.typeExpiry.isValid() && account.typeExpiry < today) {
        account.type = 0;
        account.typeExpiry = QDate();
        m_storage.setUserType(account.id, 0, QDate());
    }

    // A new logon on this connection replaces whatever it was logged on as.
    if (s.loggedOn() && m_online.value(s.nickKey) == &s) {
        m_online.remove(s.nickKey);
        if (s.account.id != account.id) announceLogoff(s);
    }
    const QByteArray key = nickKey(account.nick);
    // takeover suppresses the logon announcement. It holds when the same account logs on again on
    // this connection, or when another connection held this name.
    bool takeover = s.loggedOn() && s.account.id == account.id;
    if (Session* old = m_online.value(key); old && old != &s) {
        // The user logged on elsewhere (or reconnected before we noticed the old connection died): the old
        // connection is told and closed, and the user simply stays online.
        send(*old, makeCommand("AlreadyLogin"));
        // Removed from the registry before the old session is closed, so the registry no longer
        // names it at that point.
        m_online.remove(key);
        closeSession(*old, QStringLiteral("logged on again from #%1").arg(s.id), false, false);
        takeover = true;
    }

    // The machine of this logon, as the black list compares it while he stays online.
    account.lastIp = s.address;
    account.lastMac = mac;
    account.lastPcId = pcId;
    s.account = account;
    s.nickKey = key;
    s.contactIds.clear();
    // Contacts are kept by id and blocked names by nickKey, the same key m_online uses.
    for (const Account& c : m_storage.contactsOf(account.id)) s.contactIds.insert(c.id);
    s.blockedKeys.clear();
    for (const QByteArray& name : m_storage.blockList(account.id)) s.blockedKeys.insert(nickKey(name));
    s.receipts.clear();
    m_storage.recordLogon(account.id, s.address, mac, pcId);
    // Inserted only after the session's account, key, contacts and block list are in place.
    m_online.insert(key, &s);
    logLine(QStringLiteral("#%1 logged on as %2").arg(s.id).arg(QString::fromLatin1(account.nick)));

    // The reply echoes the password as the client sent it, together with the sound and video ports
    // from configuration.
    send(s, net::buildCommand(
                toClient::RLogin::Result("OK"), toClient::RLogin::Nick(account.nick),
                toClient::RLogin::Password(password), toClient::RLogin::Country(account.country),
                toClient::RLogin::UserType(QByteArray::number(account.type)),
                toClient::RLogin::TypeExpiry(toDdmmyyyy(account.typeExpiry)),
                toClient::RLogin::Flags(account.flags),
                toClient::RLogin::Colour(QByteArray::number(account.colour)),
                toClient::RLogin::SoundPort(QByteArray::number(m_config.soundPort)),
                toClient::RLogin::VideoPort(QByteArray::number(m_config.videoPort)),
                toClient::RLogin::Email(account.email), toClient::RLogin::FullName(account.fullName)));
    if (account.mustChangePassword) {
        // The client asks for its own profile only on "My Info"; a forced change has to be pushed.
        send(s, net::buildCommand(toClient::RGetInfo::Nick(account.nick),
                                  toClient::RGetInfo::Country(account.country),
                                  toClient::RGetInfo::Sex(account.sex),
                                  toClient::RGetInfo::Age(QByteArray::number(account.age)),
                                  toClient::RGetInfo::Privacy(account.contactsOnly ? "1" : "0"),
                                  toClient::RGetInfo::MustChangePassword("Y")));
    }
    // No logon announcement for a takeover: the user was online already.
    if (!takeover) announceLogon(s);
}

// One's own profile is read by id, fresh from storage; another user's profile is read by name.
// MustChangePassword can be "Y" only for one's own profile.
void Server::onGetInfo(Session& s, const ParsedCommand& cmd) {
    const bool own = nickKey(cmd[GetInfo::Nick]) == s.nickKey;
    std::optional<Account> a =
        own ? m_storage.accountById(s.account.id) : m_storage.findAccount(cmd[GetInfo::Nick]);
    if (!a) {
        refuse(s, cmd, QStringLiteral("unknown user"),
               "User " + safeField(cmd[GetInfo::Nick].left(32)) + " does not exist.");
        return;
    }
    send(s, net::buildCommand(
                toClient::RGetInfo::Nick(a->nick), toClient::RGetInfo::Country(a->country),
                toClient::RGetInfo::Sex(a->sex), toClient::RGetInfo::Age(QByteArray::number(a->age)),
                toClient::RGetInfo::Privacy(a->contactsOnly ? "1" : "0"),
                toClient::RGetInfo::MustChangePassword(own && a->mustChangePassword ? "Y" : "N")));
}

// Another user's profile needs type 3 on the session's account. The nickname cannot change, and an
// invalid age refuses the whole change before any password work is done.
void Server::onSetInfo(Session& s, const ParsedCommand& cmd) {
    const bool own = nickKey(cmd[SetInfo::Nick]) == s.nickKey;
    if (!own && s.account.type != 3) {
        refuse(s, cmd, QStringLiteral("not an administrator"), "Only administrators may change other users' profiles.");
        return;
    }
    std::optional<Account> target =
        own ? m_storage.accountById(s.account.id) : m_storage.findAccount(cmd[SetInfo::Nick]);
    if (!target) {
        refuse(s, cmd, QStringLiteral("unknown user"),
               "User " + safeField(cmd[SetInfo::Nick].left(32)) + " does not exist.");
        return;
    }
    // The Name field is accepted when it is empty or names the same nick under nickKey.
    if (!cmd[SetInfo::Name].isEmpty() && nickKey(cmd[SetInfo::Name]) != nickKey(target->nick)) {
        refuse(s, cmd, QStringLiteral("rename refused"), "Nicknames cannot be changed.");
        return;
    }
    if (!isValidAgeText(cmd[SetInfo::Age].trimmed())) {
        // Stored as "unknown" it would be reported as saved; the user has to hear that it was not.
        refuse(s, cmd, QStringLiteral("invalid age"), "The profile was not changed: the age must be a number from 1 to 150.");
        return;
    }
    const QByteArray password = cmd[SetInfo::Password];
    // An empty password goes straight to finishSetInfo with the password kept.
    if (password.isEmpty()) return finishSetInfo(s, cmd, target->id, true, {});
    // Empty means "unchanged". For another user, so does the administrator's own password: his client fills
    // the password boxes with it.
    struct Outcome {
        bool keep = false;
        QByteArray newHash;
    };
    auto outcome = std::make_shared<Outcome>();
    // Verification comes first: a match means keep. Example: an administrator edits another user
    // and his client sends his own password; it verifies against s.account.passwordHash, so the
    // user's password stays untouched. A new hash is made only for an acceptable password.
    offThread(
        s,
        [hasher = m_hasher, outcome, password,
         against = own ? target->passwordHash : s.account.passwordHash] {
            outcome->keep = hasher->verify(against, password);
            if (!outcome->keep && isAcceptablePassword(password)) outcome->newHash = hasher->hash(password);
        },
        [this, cmd, outcome, id = target->id](Session* s, const QString& error) {
            if (!s) return;
            if (!error.isEmpty()) {
                refuse(*s, cmd, QStringLiteral("password hashing failed: %1").arg(error),
                       "The profile was not changed: the server is busy. Please try again later.");
                return;
            }
            finishSetInfo(*s, cmd, id, outcome->keep, outcome->newHash);
        });
}

// Re-reads the target, because it may have changed during hashing. A password that is not kept and
// has no new hash is refused as unacceptable.
void Server::finishSetInfo(Session& s, const ParsedCommand& cmd, qint64 targetId, bool keepPassword,
                           const QByteArray& newHash) {
    const bool own = targetId == s.account.id;
    std::optional<Account> target = m_storage.accountById(targetId);
    if (!target) {
        refuse(s, cmd, QStringLiteral("unknown user"),
               "User " + safeField(cmd[SetInfo::Nick].left(32)) + " does not exist.");
        return;
    }
    Account a = *target;
    const QByteArray password = cmd[SetInfo::Password];
    bool passwordChanged = false;
    if (!keepPassword) {
        if (!isAcceptablePassword(password) || newHash.isEmpty()) {
            refuse(s, cmd, QStringLiteral("unacceptable password"), "Passwords have 5 to 64 characters.");
            return;
        }
        a.passwordHash = newHash;
        passwordChanged = true;
    }
    a.country = cleanCountryCode(cmd[SetInfo::Country]);
    a.sex = sexFromGenderText(cmd[SetInfo::Gender]);
    a.age = cleanAge(cmd[SetInfo::Age]);
    a.contactsOnly = cmd[SetInfo::ContactsOnly] == "1";
    // The forced-change mark is cleared only when all of these hold: it is one's own profile, the
    // forced-change form was sent, and the password really changed. Re-entering the current
    // password verifies as keep and leaves the mark set.
    if (own && a.mustChangePassword && cmd[SetInfo::ForcedChange] == "Y" && passwordChanged)
        a.mustChangePassword = false;
    m_storage.updateProfile(a);

    // The online session's copy takes the stored profile fields, so later checks use them without
    // a new logon.
    if (Session* t = onlineSession(a.nick)) {
        t->account.passwordHash = a.passwordHash;
        t->account.mustChangePassword = a.mustChangePassword;
        t->account.country = a.country;
        t->account.sex = a.sex;
        t->account.age = a.age;
        t->account.contactsOnly = a.contactsOnly;
    }
    // For another user's profile, the administrator gets a TechMsg instead of RSetInfo.
    if (!own) {
        logLine(QStringLiteral("#%1 %2 changed the profile of %3")
                    .arg(s.id)
                    .arg(QString::fromLatin1(s.account.nick), QString::fromLatin1(a.nick)));
        send(s, makeCommand("TechMsg", {"The profile of " + a.nick + " has been updated."}));
        return;
    }
    // Still marked after a forced-change form means the password was not changed, so the form is
    // pushed again with "Y".
    if (a.mustChangePassword && cmd[SetInfo::ForcedChange] == "Y") {
        send(s, makeCommand("TechMsg", {"Please choose a new password."}));
        send(s, net::buildCommand(toClient::RGetInfo::Nick(a.nick), toClient::RGetInfo::Country(a.country),
                                  toClient::RGetInfo::Sex(a.sex),
                                  toClient::RGetInfo::Age(QByteArray::number(a.age)),
                                  toClient::RGetInfo::Privacy(a.contactsOnly ? "1" : "0"),
                                  toClient::RGetInfo::MustChangePassword("Y")));
        return;
    }
    // RSetInfo echoes the password field as it was sent.
    send(s,
         net::buildCommand(toClient::RSetInfo::Nick(a.nick), toClient::RSetInfo::Country(a.country),
                           toClient::RSetInfo::Sex(a.sex), toClient::RSetInfo::Age(QByteArray::number(a.age)),
                           toClient::RSetInfo::Password(password)));
}

void Server::onInviteAFriend(Session& s, const ParsedCommand& cmd) {
    if (!isSelf(s, cmd[InviteAFriend::OwnNick]))
        return refuse(s, cmd, QStringLiteral("names another sender"));
    Invitation inv;
    inv.fromNick = s.account.nick;
    // Names are unescaped, capped at 80 bytes and stripped of control bytes. E-mail addresses are
    // unescaped and then checked by isValidEmailAddress.
    inv.friendName = cleanText(net::unescapeField(cmd[InviteAFriend::FriendName]), 80);
    inv.friendEmail = net::unescapeField(cmd[InviteAFriend::FriendEmail]);
    inv.fromName = cleanText(net::unescapeField(cmd[InviteAFriend::OwnFullName]), 80);
    inv.fromEmail = net::unescapeField(cmd[InviteAFriend::OwnEmail]);
    if (!isValidEmailAddress(inv.friendEmail))
        return refuse(s, cmd, QStringLiteral("invalid e-mail address"),
                      "The invitation was not sent: the e-mail address is not valid.");
    // An invalid sender address is dropped; it does not refuse the invitation.
    if (!isValidEmailAddress(inv.fromEmail)) inv.fromEmail.clear();
    const QDate today = net::Clock::currentDateTime().date();
    // Counted before the mail is handed to the mailer, so each attempt that passes the limit check
    // uses up one of the day's invitations.
    if (m_storage.invitationsOn(s.account.id, today) >= m_config.maxInvitesPerDay)
        return refuse(s, cmd, QStringLiteral("daily invitation limit"),
                      "The invitation was not sent: you have sent enough invitations for today.");
    m_storage.countInvitation(s.account.id, today);

    // The invitation form shows the user's full name and e-mail: keep them for "RLogin".
    Account a = s.account;
    bool changed = false;
    // Each comma expression runs both assignments under its if.
    if (!inv.fromName.isEmpty() && inv.fromName != a.fullName) a.fullName = inv.fromName, changed = true;
    if (!inv.fromEmail.isEmpty() && inv.fromEmail != a.email) a.email = inv.fromEmail, changed = true;
    if (changed) {
        // Re-read so that only these two fields come from the session. The session's copy is
        // updated even when no stored row is found.
        if (auto stored = m_storage.accountById(a.id)) {
            stored->fullName = a.fullName;
            stored->email = a.email;
            m_storage.updateProfile(*stored);
        }
        s.account.fullName = a.fullName;
        s.account.email = a.email;
    }
    m_mailer->send(inv);
}

} // namespace korvex::server
