#pragma once

#include "net/Protocol.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace korvex::voicemail {

// Where a listed message is on its way into the inbox.
enum class LocalStatus { None = 0, Queued = 1, Downloading = 2 };

// One message waiting in the server's voicemail store, as its list reply described it.
struct ServerMessage {
    qint32 n = 0;
    QByteArray sender;
    QDateTime messageDate;
    QByteArray subject;
    qint32 lowSize = 0, highSize = 0;
    qint32 lengthSeconds = 0;
    qint32 status = 0; // the server's; 0: not heard yet
    QDateTime downloadDate;
    LocalStatus local = LocalStatus::None;
    bool autoOpen = false; // open it as soon as it is downloaded
};

// A day count since 30 Dec 1899 with "." decimals, as the server writes dates, in local time; 0 for text that
// is not a number.
QDateTime dateFromDayNumber(const QByteArray& text);
QByteArray dayNumberFromDate(const QDateTime& when);

// The messages waiting on the server, as last reported: filled by "RGetVoiceMail", emptied by
// "RDeleteVoiceMail". The voicemail window's first page and the download queue work on it.
class VoicemailList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Adds message N, or replaces what was listed for it (its local state stays).
    void upsert(const ServerMessage& message);
    // From an "RGetVoiceMail" command; false when its number is not above 0 (nothing listed).
    bool upsertFromCommand(net::toClient::RGetVoiceMail::View cmd);
    void remove(qint32 n);
    void clear();

    int count() const { return int(m_rows.size()); }
    const QList<ServerMessage>& rows() const { return m_rows; }
    const ServerMessage* find(qint32 n) const;
    ServerMessage* find(qint32 n);
    int indexOf(qint32 n) const;
    void setLocal(qint32 n, LocalStatus status);
    void setAutoOpen(qint32 n, bool on);
    // The first message queued for download, in list order.
    std::optional<qint32> firstQueued() const;

    // The list's columns, for sorting by a column title.
    enum class Column { Sender, Date, Length, Subject, LowSize, HighSize, Status };
    void sort(Column column, bool ascending);

    // "Queued for download", "Downloading", "Downloaded" when the inbox holds it, else "*New" for an unheard
    // message and nothing for a heard one. inInbox answers whether the inbox has message N.
    static QString statusText(const ServerMessage& m, const std::function<bool(qint32)>& inInbox);

signals:
    void changed();

private:
    QList<ServerMessage> m_rows;
};

} // namespace korvex::voicemail
