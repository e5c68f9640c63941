/*
 * Writes history on one background thread. push() queues operations under m_mutex, and run() waits
 * on m_wake until a batch is full, flush() or sync() asks, or the destructor stops it. It then
 * takes the whole queue at once and passes it to write(). write() applies the batch in one
 * IMMEDIATE transaction through statements prepared once in WriterStatements, and compacts the
 * file after any deletion. m_writing and m_done let sync() wait until a batch already taken off
 * the queue is committed, not only until the queue is empty.
 */
#include "history/Writer.h"

#include "history/Database.h"

#include <QHash>
#include <sqlite3.h>

namespace korvex::history {

// Prepared once on the writer thread and reused for every batch; each statement is reset before it
// is bound again.
struct WriterStatements {
    explicit WriterStatements(sqlite3* handle)
        : db(handle), insert(db, "INSERT INTO lines(id, kind, conv, grp, sender, at, outgoing, state, html, text, pictures) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"),
          conversation(db, "INSERT INTO conversations(kind, conv, grp, last_id) VALUES (?1, ?2, ?3, ?4) "
                           "ON CONFLICT(kind, conv) DO UPDATE SET grp = excluded.grp, last_id = excluded.last_id"),
          delivery(db, "UPDATE lines SET state = ?2 WHERE id = ?1"),
          deleteLines(db, "DELETE FROM lines WHERE kind = ?1 AND conv = ?2"),
          deleteConversation(db, "DELETE FROM conversations WHERE kind = ?1 AND conv = ?2"),
          deleteBefore(db, "DELETE FROM lines WHERE at < ?1") {}
    // After a deletion the index is merged into one segment (dropping the deleted words), the file is
    // rewritten without its free pages and the log emptied: no copy of a deleted text stays on the disk.
    void compact() {
        sqlite3_exec(db, "INSERT INTO lines_fts(lines_fts) VALUES ('optimize'); PRAGMA wal_checkpoint(TRUNCATE); "
                         "VACUUM; PRAGMA wal_checkpoint(TRUNCATE)",
                     nullptr, nullptr, nullptr);
    }
    // Declared before the statements, so it is already set when their initializers receive it.
    sqlite3* db;
    Statement insert, conversation, delivery, deleteLines, deleteConversation, deleteBefore;
};

// The thread starts at once and opens its own connection in run(). m_thread is the last member, so
// every other member is initialized before the thread can touch it.
Writer::Writer(const QString& path) : m_thread([this, path] { run(path); }) {}

Writer::~Writer() {
    {
        std::lock_guard lock(m_mutex);
        // Setting m_stop under the lock wakes run(), which writes whatever is still queued and
        // exits; join() waits for that last batch.
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void Writer::push(Op op) {
    bool full;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(op));
        // The push that reaches kBatchLines, the 512th, requests a write; a smaller queue waits
        // for flush(), sync() or the destructor.
        full = m_queue.size() >= kBatchLines;
        if (full) m_flushRequested = true;
    }
    if (full) m_wake.notify_one();
}

void Writer::flush() {
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty()) return;
        m_flushRequested = true;
    }
    m_wake.notify_one();
}

void Writer::sync() {
    std::unique_lock lock(m_mutex);
    if (!m_queue.empty()) {
        m_flushRequested = true;
        m_wake.notify_one();
    }
    // Also waiting for !m_writing covers a batch already swapped out of the queue but not yet
    // committed.
    m_done.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

int Writer::failedBatches() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

void Writer::run(QString path) {
    Database db;
    // If the open fails the thread still runs and drains its queue, and each non-empty batch then
    // counts in m_failed.
    const bool opened = db.open(path) == Database::Opened::Ok;
    WriterStatements st(db.handle());
    for (;;) {
        std::vector<Op> ops;
        bool stopping;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_flushRequested; });
            m_flushRequested = false;
            // The swap takes the whole queue and leaves it empty, so push() can go on while the
            // batch is written outside the lock.
            ops.swap(m_queue);
            m_writing = true;
            stopping = m_stop;
        }
        // An empty batch, such as a stop with nothing queued, counts as success.
        const bool ok = ops.empty() || (opened && write(ops, st));
        {
            std::lock_guard lock(m_mutex);
            m_writing = false;
            if (!ok) ++m_failed;
            // Lines pushed while the batch was written are next; on the way out they are written now.
            if (stopping && !m_queue.empty()) m_flushRequested = true;
            // The thread exits only when the stop was seen and nothing new arrived; otherwise it
            // loops again with m_flushRequested already set.
            stopping = stopping && m_queue.empty();
        }
        // Every sync() caller is woken, and each rechecks its own condition.
        m_done.notify_all();
        if (stopping) break;
    }
}

bool Writer::write(std::vector<Op>& ops, WriterStatements& st) {
    if (sqlite3_exec(st.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    // The conversation list gets one row per conversation of the batch, not one write per line.
    struct Last {
        Kind kind;
        QByteArray name;
        QByteArray group;
        qint64 id;
    };
    QHash<QByteArray, Last> last;
    // The name is lower-cased to match the case-insensitive conv column, so "Bob" and "bob" share
    // one entry; kind 1 with "Bob" gives the key "1bob".
    auto key = [](Kind kind, const QByteArray& name) { return QByteArray::number(int(kind)) + name.toLower(); };
    bool ok = true;
    bool deleted = false;
    for (Op& op : ops) {
        // After the first failure the remaining ops are skipped, and the rollback below undoes the
        // ones already applied.
        if (!ok) break;
        if (auto* line = std::get_if<Line>(&op)) {
            Statement& s = st.insert;
            s.reset();
            s.bind(1, line->id);
            s.bind(2, qint64(line->kind));
            s.bindName(3, line->conversation);
            s.bindName(4, line->group);
            s.bindName(5, line->sender);
            s.bind(6, line->atMs);
            s.bind(7, qint64(line->outgoing));
            s.bind(8, qint64(line->delivery));
            s.bind(9, line->html);
            s.bindText(10, line->text);
            s.bindText(11, line->pictures.join(u'\n'));
            ok = s.step() == SQLITE_DONE;
            // Later lines of the same conversation overwrite the entry, so the last line pushed
            // supplies last_id and grp.
            last[key(line->kind, line->conversation)] = {line->kind, line->conversation, line->group, line->id};
        } else if (auto* d = std::get_if<SetDelivery>(&op)) {
            st.delivery.reset();
            st.delivery.bind(1, d->id);
            st.delivery.bind(2, qint64(d->delivery));
            ok = st.delivery.step() == SQLITE_DONE;
        } else if (auto* c = std::get_if<DeleteConversation>(&op)) {
            // A conversation deleted after its lines in the same batch must not be written back
            // into the list below.
            last.remove(key(c->kind, c->name));
            deleted = true;
            // Because of ok &&, the second delete does not run once the first has failed.
            for (Statement* s : {&st.deleteLines, &st.deleteConversation}) {
                s->reset();
                s->bind(1, qint64(c->kind));
                s->bindName(2, c->name);
                ok = ok && s->step() == SQLITE_DONE;
            }
        } else if (std::holds_alternative<DeleteAll>(op)) {
            // Entries from earlier lines are dropped, since those lines are now deleted too.
            last.clear();
            deleted = true;
            ok = sqlite3_exec(st.db, "DELETE FROM lines; DELETE FROM conversations;", nullptr, nullptr,
                              nullptr) == SQLITE_OK;
        } else if (auto* b = std::get_if<DeleteBefore>(&op)) {
            st.deleteBefore.reset();
            st.deleteBefore.bind(1, b->atMs);
            // Conversations left without lines are removed, so the list never names a conversation
            // that has no history.
            ok = st.deleteBefore.step() == SQLITE_DONE &&
                 sqlite3_exec(st.db, "DELETE FROM conversations WHERE NOT EXISTS (SELECT 1 FROM lines l "
                                     "WHERE l.kind = conversations.kind AND l.conv = conversations.conv)",
                              nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    }
    for (const Last& l : std::as_const(last)) {
        if (!ok) break;
        Statement& s = st.conversation;
        s.reset();
        s.bind(1, qint64(l.kind));
        s.bindName(2, l.name);
        s.bindName(3, l.group);
        s.bind(4, l.id);
        ok = s.step() == SQLITE_DONE;
    }
    st.insert.reset();
    // On failure the whole batch is rolled back, so none of its ops reach the file, and run()
    // counts it in m_failed.
    if (!ok) {
        sqlite3_exec(st.db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (sqlite3_exec(st.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    // Compaction runs after COMMIT because VACUUM cannot run inside a transaction. Its result is
    // ignored, so a failed compaction does not fail the batch.
    if (deleted) st.compact();
    return true;
}

} // namespace korvex::history
