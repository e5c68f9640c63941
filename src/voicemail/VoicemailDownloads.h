#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace korvex::platform {
class Timer;
}
namespace korvex::transfer {
class TransferQueue;
}

namespace korvex::voicemail {

class VoicemailList;
class VoicemailStore;

// Brings listed messages into the inbox, one at a time: a queued message is offered to the transfer queue as
// a file from "(voicemail)", and the finished file is moved into the inbox's day folder, entered in the inbox
// table, and only then deleted on the server.
class VoicemailDownloads : public QObject {
    Q_OBJECT
public:
    struct Link {
        std::function<void(const QByteArray& commandText)> send;
        std::function<QByteArray()> ownNick;
        // The first page's "Download low quality messages (for dial up/low speed)".
        std::function<bool()> lowQuality;
        // Whether commands reach the server now; queued messages wait while they cannot.
        std::function<bool()> canSend;
    };
    // The pause between one download and the next.
    static constexpr int kTimerMs = 500;

    VoicemailDownloads(VoicemailList& list, VoicemailStore& store, transfer::TransferQueue& queue, Link link,
                       QObject* parent = nullptr);

    // "Download" (autoOpen false) or a double click (true): the current message and every selected one are
    // queued, unless already downloading.
    void request(std::optional<qint32> current, const QList<qint32>& selected, bool autoOpen);
    // The connection is back: queued messages go on.
    void resume();
    // Starts the next queued download (the timer's work).
    void startNext();
    bool timerEnabled() const;
    std::optional<qint32> downloading() const { return m_downloading; }

    // A finished voicemail download of the transfer queue: fileName as requested, the file in its temporary
    // place. Returns what went wrong, empty when the message is in the inbox.
    QString finish(const QByteArray& fileName, const QString& temporaryFile);

    // The message number in "vmlo_12.wav" / "vmhi_12.wav"; nullopt unless a number above 0.
    static std::optional<qint32> messageNumber(const QByteArray& fileName);

signals:
    // Message n is in the inbox now (the inbox's list shows it).
    void stored(qint32 n);
    // A message downloaded by a double click is ready to be listened to.
    void openRequested(qint32 n);
    // A download failed; the message stays listed (and on the server).
    void downloadFailed(qint32 n, const QString& problem);

private:
    // Ends the running download when its transfer row was cancelled (or is gone).
    void onTransferFailed(quint64 id);

    VoicemailList& m_list;
    VoicemailStore& m_store;
    transfer::TransferQueue& m_queue;
    Link m_link;
    platform::Timer* m_voicemailDownloadTimer;
    std::optional<qint32> m_downloading;
    quint64 m_transferId = 0; // the transfer row of the running download
};

} // namespace korvex::voicemail
