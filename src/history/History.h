#pragma once

#include "history/HistoryOptions.h"
#include "history/Line.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <memory>

namespace korvex::platform {
class Timer;
}
namespace korvex::session {
class ClientContext;
}

namespace korvex::history {

class Database;
class Writer;

// The conversation history of the logged-on account, kept on this computer only: a file per account
// ("Data/History/<nick>.sqlite" in the user's data folder), written by a Writer off the GUI thread and read
// here for the windows. Made at the first use; it opens the account's file at each logon.
class History : public QObject {
    Q_OBJECT
public:
    static constexpr int kFlushMs = 1000;
    static constexpr int kSearchLimit = 200;

    static History& of(session::ClientContext& ctx);
    ~History() override;

    // Opens the account's file, bringing an older layout forward and removing lines older than the kept
    // days. A file that cannot be read is set aside (renamed, never deleted), the user is told, and a new one
    // is started. False when no history can be kept this session.
    bool openAccount(const QByteArray& nick);
    void closeAccount();
    bool isOpen() const { return m_writer != nullptr; }
    QString path() const { return m_path; }
    static QString fileOf(const QString& appDir, const QByteArray& nick);

    const HistoryOptions& options() const { return m_options; }
    void setOptions(const HistoryOptions& options);

    // ---- recording (0 when the line is not kept)
    qint64 recordPrivate(const QByteArray& peer, const QByteArray& sender, const QByteArray& html, bool outgoing);
    qint64 recordRoom(const QByteArray& group, const QByteArray& room, const QByteArray& sender,
                      const QByteArray& lineHtml);
    // The server took the oldest waiting message to peer, or the peer's program received it.
    void messageTaken(const QByteArray& peer);
    void messageDelivered(const QByteArray& peer);

    // ---- reading (what is queued is written first)
    QList<Line> linesBefore(Kind kind, const QByteArray& conversation, qint64 beforeId, int count);
    QList<Line> linesAround(qint64 id, int count);
    QList<Conversation> conversations();
    QList<Line> search(const QString& typed, int limit = kSearchLimit);
    // The id the next line will get: lines below it were seen before now.
    qint64 nextId() const { return m_nextId; }

    // ---- deleting, after the user confirms; false when not confirmed or nothing is open
    bool deleteConversation(Kind kind, const QByteArray& name);
    bool deleteAll();

    // Writes what is queued now and waits for it.
    void sync();

signals:
    // Lines were deleted or the account's file changed: windows showing history read it again.
    void reset();

private:
    explicit History(session::ClientContext& ctx);
    qint64 record(Line line);
    void setAside(const QString& path);

    session::ClientContext& m_ctx;
    HistoryOptions m_options;
    QByteArray m_account;
    QString m_path;
    std::unique_ptr<Database> m_reader;
    std::unique_ptr<Writer> m_writer;
    platform::Timer* m_flushTimer;
    qint64 m_nextId = 1;
    QHash<QByteArray, QList<qint64>> m_awaitingTaken, m_awaitingDelivery;
};

} // namespace korvex::history
