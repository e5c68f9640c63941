#pragma once

#include "history/Line.h"

#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace korvex::history {

// Writes lines to one history file on a thread of its own, so the windows never wait for the disk. Lines
// are queued and written in one transaction per batch: when kBatchLines are waiting, or when flush() asks
// (the owner calls it every second, so a crash loses at most the last second).
class Writer {
public:
    static constexpr std::size_t kBatchLines = 512;

    struct SetDelivery {
        qint64 id;
        Delivery delivery;
    };
    struct DeleteConversation {
        Kind kind;
        QByteArray name;
    };
    struct DeleteAll {};
    struct DeleteBefore {
        qint64 atMs;
    };
    using Op = std::variant<Line, SetDelivery, DeleteConversation, DeleteAll, DeleteBefore>;

    // Opens its own connection to path (already brought to the current layout) on the thread.
    explicit Writer(const QString& path);
    // Writes what is queued, then ends the thread.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void push(Op op);
    // Starts writing everything queued; does not wait.
    void flush();
    // Returns once everything queued so far is in the file.
    void sync();
    // Batches that could not be written (the disk is full, the file went away).
    int failedBatches() const;

private:
    void run(QString path);
    bool write(std::vector<Op>& ops, struct WriterStatements& st);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<Op> m_queue;
    bool m_flushRequested = false;
    bool m_writing = false;
    bool m_stop = false;
    int m_failed = 0;
    std::thread m_thread;
};

} // namespace korvex::history
