#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <optional>
#include <utility>

namespace korvex::session {

// The account type the logon reply gives as "0".."3".
enum class AccountType { Normal, Paid, Moderator, Administrator };

// A type as the server lists it: "0".."3", empty for a normal account; nullopt for any other text.
std::optional<AccountType> listedAccountType(const QByteArray& text);
// The own type from the logon reply: anything but "1".."3" is a normal account (no rights it did not grant).
inline AccountType parseAccountType(const QByteArray& text) {
    return listedAccountType(text).value_or(AccountType::Normal);
}
// Moderators and administrators: they see every room group, join invisibly and moderate any room.
inline bool isStaff(AccountType type) {
    return type == AccountType::Moderator || type == AccountType::Administrator;
}
// Every account but a normal one may make rooms of its own.
inline bool isPaidOrStaff(AccountType type) {
    return type != AccountType::Normal;
}

// What the server withholds from this user, the four flags of the logon reply ("1" = withheld).
struct Restrictions {
    bool noText = false, noVideo = false, noVoice = false, all = false;
    // Four characters or more; a shorter text changes nothing (the flags stay as they were).
    static bool parse(const QByteArray& flags, Restrictions& into);
};

// The values of the logged-on session: who the user is, what the server allows, the media ports and the
// codec table the server announced.
class SessionState : public QObject {
    Q_OBJECT
public:
    explicit SessionState(QObject* parent = nullptr) : QObject(parent) {}

    QByteArray ownNick, ownPassword, ownEmail, ownFullName;
    AccountType accountType = AccountType::Normal;
    Restrictions restrictions;
    int soundPort = 0, videoPort = 0;
    bool loggedIn = false, holdsMic = false, autoLogonActive = false;
    QByteArray roomPassword, roomAdminCode;
    // The e-mail address of the account chosen in the logon window (its caption shows it).
    QByteArray mailAddress;

    // False from the loss of a logged-on session's command connection until the logon is answered again: the
    // windows then say so, show their lists as they were when it was lost, and refuse to send.
    bool sessionOnline() const { return m_sessionOnline; }
    void setSessionOnline(bool online);

    // ---- codecs: "NAME,milliseconds" lines of the version reply
    void loadCodecInfo(const QByteArray& text);
    // The prebuffer time of a codec (2500 ms for one the table lacks) plus extraMs.
    int codecBufferSize(const QByteArray& codec, int extraMs = 0) const;
    QList<std::pair<QByteArray, int>> codecTable;

signals:
    void sessionOnlineChanged(bool online);

private:
    bool m_sessionOnline = false;
};

} // namespace korvex::session
