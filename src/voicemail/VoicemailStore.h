#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace korvex::voicemail {

// A downloaded message in the inbox table ("inbox.dbf").
struct InboxEntry {
    qint32 n = 0; // the server's message number
    QByteArray sender;
    QDateTime messageDate; // local time
    QByteArray subject;
    qint32 lengthSeconds = 0;
    qint32 lowSize = 0, highSize = 0;
    QByteArray lowFile, highFile; // relative to the inbox folder: "yyyymmdd/vmlo_N.wav"; empty: not here
    QDateTime downloaded;
    bool listenedTo = false;
};

// A sent message in the sent items table ("SentBox.dbf", recipients in its memo file).
struct SentItem {
    QDateTime sentDate;
    QByteArray recipients; // all of them, joined with ","
    QByteArray subject;
    qint32 lengthSeconds = 0;
    qint32 lowSize = 0, highSize = 0;
    QByteArray toUser;            // the first recipient
    QByteArray lowFile, highFile; // relative to the sent folder: "yyyymmdd/hhmmsszz_lo.wav"
    QByteArray sentDRev;          // the descending sort key, set by the store on every post
    QByteArray sentTime;          // "hhmmsszz", set by the store on the first post
};

enum class InboxOrder {
    Number, // the production index's tag "N" (descending)
    Date,   // "MDATE.NDX" (descending)
    Sender, // "SENDER2.NDX" (sender, then the newest number first)
};
enum class SentOrder {
    Date,      // "SENTDATE.NDX" (newest first)
    Recipient, // "TOUSER.NDX"
};

// The user's own voicemail files: "Data/mail/<nick>" with "inbox.dbf", "SentBox.dbf" (+ memo), their
// indexes, and the "inbox" and "sent" audio folders below it. Every change is written through to the table,
// its memo file and every index at once, so the files are consistent after each call. Rows are addressed by
// dBASE record number (1-based); deleted records are never listed.
class VoicemailStore {
public:
    VoicemailStore();
    ~VoicemailStore();

    // Closes what is open, builds and creates the folders, migrates an old layout, creates missing tables
    // and indexes, and opens both tables. False with the reason when a folder or table cannot be made.
    bool open(const QString& appDir, const QByteArray& ownNick, QString* error);
    void close();
    bool isOpen() const;

    QString userFolder() const;
    QString inboxFolder() const;
    QString sentFolder() const;

    // ---- inbox
    QList<int> inboxRecords(InboxOrder order) const;
    InboxEntry inboxEntry(int recNo) const;
    std::optional<int> findInbox(qint32 n) const; // through the "N" tag
    // The sender's messages, newest number first, by seeking "SENDER2.NDX" (sender ignoring case).
    QList<int> inboxBySender(const QByteArray& sender) const;
    std::optional<int> addInbox(const InboxEntry& entry, QString* error);
    bool setListenedTo(int recNo, QString* error);
    // Deletes the entry; with deleteAudio its two audio files too.
    bool removeInbox(int recNo, bool deleteAudio, QString* error);

    // ---- sent items
    QList<int> sentRecords(SentOrder order) const;
    SentItem sentItem(int recNo) const;
    // Sets SentTime (when empty) and SentDRev, then appends. False with the error text when posting fails.
    std::optional<int> addSent(SentItem item, QString* error);
    bool removeSent(int recNo, bool deleteAudio, QString* error);

private:
    struct Files;
    std::unique_ptr<Files> m_files;
};

// A length in seconds as the lists show it: "%2.2d:%2.2d" (125 → "02:05"); nothing for no value.
QString formatMessageLength(std::optional<qint32> seconds);

} // namespace korvex::voicemail
