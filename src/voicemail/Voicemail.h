#pragma once

#include "voicemail/VoicemailList.h"
#include "voicemail/VoicemailStore.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>

namespace korvex::session {
class ClientContext;
}

namespace korvex::voicemail {

class VoicemailDownloads;
class VoicemailWindow;

// The voicemail parts of one client context: the user's own store (opened at every logon), the server's list,
// the download queue, and the voicemail window once made.
class VoicemailSession : public QObject {
    Q_OBJECT
public:
    explicit VoicemailSession(session::ClientContext& ctx);
    ~VoicemailSession() override;

    session::ClientContext& ctx;
    VoicemailStore store;
    VoicemailList list;
    VoicemailDownloads* downloads = nullptr;
    QPointer<VoicemailWindow> window;
    // Opens a recorder (the "Send Voicemail" entries, "New Voicemail" and a listen window's "Reply").
    std::function<void(const QByteArray& recipient, const QByteArray& subject, bool reply)> openRecorder;

    void send(const QByteArray& commandText);
    QByteArray ownNick() const;
    // The voicemail window, made hidden at the first use.
    VoicemailWindow& voicemailWindow();
    // Opens the store for the user who just logged on; the list starts empty. The same user logged on again
    // (after a lost connection) keeps both.
    void openStore();
    // The upload of a package to the voicemail store ended: the sent item is recorded.
    void uploadFinished(const QString& packagePath);
    // A listed message that just arrived: its own alert.
    void announceArrival(qint32 n, const QString& text);
    // Messages listed by a list reply (the logon's, a refresh): once the reply is handled, the unheard ones
    // not told yet are told in one alert, "2 new voicemails".
    void announceWaiting();

private:
    QByteArray m_storeNick; // whose store is open
    QSet<qint32> m_announced; // messages the user was told of in this session
    bool m_summaryDue = false;
};

VoicemailSession& voicemailSession(session::ClientContext& ctx);

// The dispatcher's handlers of "RGetVoiceMail" and "RDeleteVoiceMail".
void registerVoicemailHandlers(session::ClientContext& ctx);
// Handlers, the store opened at each logon, the finished uploads and downloads, the voicemail and recorder
// windows behind the contact list's and the room window's entries, the indicator's count and the alert.
void installVoicemail(session::ClientContext& ctx);

} // namespace korvex::voicemail
