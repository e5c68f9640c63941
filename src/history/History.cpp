/*
 * Keeps the logged-on account's conversation history. On each logon it opens that account's SQLite
 * file with a reading Database on this thread and a Writer that takes queued changes. Recording
 * assigns ids here from m_nextId, stamps the time, derives the plain text and pictures, and pushes
 * the line to the writer, and a one-second timer flushes that queue. Every read calls sync first,
 * so the reader sees what was queued. Outgoing private message ids wait in per-peer
 * first-in-first-out lists, keyed by lower-case nick, so that the server's taken and delivered
 * notices update them in order.
 */
#include "history/History.h"

#include "history/Database.h"
#include "history/HtmlText.h"
#include "history/SearchQuery.h"
#include "history/Writer.h"
#include "net/Clock.h"
#include "platform/AppPaths.h"
#include "platform/Timer.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korvex::history {

using session::DialogKind;

namespace {
// Messages of a peer that wait for the server's answers; a list that keeps growing has lost its answers.
constexpr int kMaxAwaiting = 100;
// One day in milliseconds. For example, keepDays 30 gives a cut-off of 30 × 86 400 000 = 2 592 000
// 000 ms before now.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
} // namespace

History& History::of(session::ClientContext& ctx) {
    // There is one History per context: it lives as a direct QObject child of the context, is
    // found again by type, and is owned and deleted by the context.
    if (auto* h = ctx.findChild<History*>(QString(), Qt::FindDirectChildrenOnly)) return *h;
    return *new History(ctx);
}

History::History(session::ClientContext& ctx)
    : QObject(&ctx), m_ctx(ctx), m_flushTimer(new platform::Timer(kFlushMs, this)) {
    m_options = HistoryOptions::read(ctx.settings.iniPath());
    connect(m_flushTimer, &platform::Timer::fired, this, [this] {
        if (m_writer) m_writer->flush();
    });
    connect(&ctx, &session::ClientContext::loggedOn, this, [this] { openAccount(m_ctx.state.ownNick); });
    // The program may end without this object being destroyed: what is queued is written before it does.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { sync(); });
}

History::~History() {
    closeAccount();
}

QString History::fileOf(const QString& appDir, const QByteArray& nick) {
    // Nicknames differ in case only for the server; letters other than a-z, digits, "-" and "_" are written
    // as %XX so that any nickname gives a valid file name.
    QByteArray name;
    // Example: "Bob.X" becomes "bob%2Ex", because '.' is 0x2E; a tab byte becomes "%09" through
    // the zero padding.
    for (const char c : nick.toLower()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_')
            name += c;
        else
            name += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
    }
    return platform::AppPaths::pathIn(appDir, "Data/History/" + QString::fromLatin1(name) + ".sqlite");
}

bool History::openAccount(const QByteArray& nick) {
    if (nick.isEmpty()) return false;
    // Logging on again as the same nick in different case keeps the open file; a different nick
    // closes the old file first, which writes its queue.
    if (isOpen() && m_account == nick.toLower()) return true;
    closeAccount();
    const QString path = fileOf(m_ctx.settings.appDir, nick);
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto reader = std::make_unique<Database>();
    Database::Opened opened = reader->open(path);
    // Only a damaged file is renamed and then opened once more; TooNew and Failed leave the file
    // untouched, and no history is kept this session.
    if (opened == Database::Opened::Damaged) {
        setAside(path);
        opened = reader->open(path);
    }
    if (opened != Database::Opened::Ok) {
        session::showMessage(DialogKind::Warning,
                             QStringLiteral("The conversation history \"%1\" could not be opened%2. Nothing is "
                                            "kept until the next logon.")
                                 .arg(QDir::toNativeSeparators(path),
                                      opened == Database::Opened::TooNew ? QStringLiteral(
                                                                               " (it was written by a newer "
                                                                               "version of the program)")
                                                                         : QString()));
        return false;
    }
    m_account = nick.toLower();
    m_path = path;
    // Ids continue above the largest stored one. That id is read before the writer exists, so
    // nothing is queued in between.
    m_nextId = reader->maxId() + 1;
    m_reader = std::move(reader);
    m_writer = std::make_unique<Writer>(path);
    m_flushTimer->setEnabled(true);
    // The age cut-off is queued once per open. With keepDays set, older lines are removed at each
    // logon, not while the session runs.
    if (m_options.keepDays > 0)
        m_writer->push(Writer::DeleteBefore{net::Clock::currentMs() - m_options.keepDays * kDayMs});
    emit reset();
    return true;
}

void History::setAside(const QString& path) {
    // The damaged file keeps its lines for whoever can still read them: it is renamed with the time it was
    // found, and its journal files with it.
    const QString stamp = net::Clock::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = path + ".damaged-" + stamp;
    // A second set-aside within the same second gets "-2", then "-3", and so on, so the target
    // name never exists yet when the rename happens.
    for (int n = 2; QFile::exists(target); ++n)
        target = path + ".damaged-" + stamp + '-' + QString::number(n);
    QFile::rename(path, target);
    // The -wal and -shm files are SQLite's write-ahead journal. They move with the main file, so
    // the renamed copy keeps its pages and the new file does not pick them up.
    for (const char* suffix : {"-wal", "-shm"})
        if (QFile::exists(path + suffix)) QFile::rename(path + suffix, target + suffix);
    session::showMessage(DialogKind::Warning,
                         QStringLiteral("The conversation history could not be read. It was set aside as "
                                        "\"%1\" and a new history was started.")
                             .arg(QDir::toNativeSeparators(target)));
}

void History::closeAccount() {
    m_flushTimer->setEnabled(false);
    m_writer.reset(); // writes what is queued
    m_reader.reset();
    m_account.clear();
    m_path.clear();
    // The waiting ids belong to the closed file; clearing them keeps later notices from marking
    // lines of another account.
    m_awaitingTaken.clear();
    m_awaitingDelivery.clear();
}

void History::setOptions(const HistoryOptions& options) {
    m_options = options;
    m_options.write(m_ctx.settings.iniPath());
}

qint64 History::record(Line line) {
    if (!m_writer) return 0;
    // The time is stamped here on the GUI thread, not when the writer stores the line. Text and
    // pictures are derived from the HTML once, so the index and the picture list match what was
    // shown.
    line.id = m_nextId++;
    line.atMs = net::Clock::currentMs();
    line.text = plainTextOfHtml(line.html);
    line.pictures = pictureSources(line.html);
    const qint64 id = line.id;
    m_writer->push(std::move(line));
    return id;
}

qint64 History::recordPrivate(const QByteArray& peer, const QByteArray& sender, const QByteArray& html,
                              bool outgoing) {
    // The result is 0 when private history is off, when the peer is empty, or when no file is
    // open, because record then returns 0.
    if (!m_options.privateMessages || peer.isEmpty()) return 0;
    Line line;
    line.kind = Kind::Private;
    line.conversation = peer;
    line.sender = sender;
    line.outgoing = outgoing;
    line.delivery = outgoing ? Delivery::Sending : Delivery::Received;
    line.html = html;
    const qint64 id = record(std::move(line));
    if (id && outgoing) {
        // Only outgoing lines wait for a taken notice. At 100 waiting ids the oldest is dropped,
        // and that line stays Sending for good.
        QList<qint64>& waiting = m_awaitingTaken[peer.toLower()];
        if (waiting.size() >= kMaxAwaiting) waiting.removeFirst();
        waiting.append(id);
    }
    return id;
}

qint64 History::recordRoom(const QByteArray& group, const QByteArray& room, const QByteArray& sender,
                           const QByteArray& lineHtml) {
    if (!m_options.rooms || room.isEmpty()) return 0;
    Line line;
    line.kind = Kind::Room;
    line.conversation = room;
    line.group = group;
    line.sender = sender;
    line.html = lineHtml;
    return record(std::move(line));
}

void History::messageTaken(const QByteArray& peer) {
    QList<qint64>& waiting = m_awaitingTaken[peer.toLower()];
    if (waiting.isEmpty() || !m_writer) return;
    // The notices carry no id, so the oldest waiting message to that peer is taken to be the one
    // answered. Its id then moves on to wait for delivery.
    const qint64 id = waiting.takeFirst();
    m_writer->push(Writer::SetDelivery{id, Delivery::Taken});
    QList<qint64>& delivery = m_awaitingDelivery[peer.toLower()];
    if (delivery.size() >= kMaxAwaiting) delivery.removeFirst();
    delivery.append(id);
}

// A delivery notice with nothing waiting is ignored; once delivered, an id has left both lists.
void History::messageDelivered(const QByteArray& peer) {
    QList<qint64>& waiting = m_awaitingDelivery[peer.toLower()];
    if (waiting.isEmpty() || !m_writer) return;
    m_writer->push(Writer::SetDelivery{waiting.takeFirst(), Delivery::Delivered});
}

void History::sync() {
    if (m_writer) m_writer->sync();
}

QList<Line> History::linesBefore(Kind kind, const QByteArray& conversation, qint64 beforeId, int count) {
    if (!m_reader) return {};
    // sync waits for the writer, so a line recorded just before is already in the file the reader
    // queries.
    sync();
    return m_reader->linesBefore(kind, conversation, beforeId, count);
}

QList<Line> History::linesAround(qint64 id, int count) {
    if (!m_reader) return {};
    sync();
    return m_reader->linesAround(id, count);
}

QList<Conversation> History::conversations() {
    if (!m_reader) return {};
    sync();
    return m_reader->conversations();
}

QList<Line> History::search(const QString& typed, int limit) {
    // The typed words are turned into an FTS5 query first. A query that comes out empty, such as
    // blank input, returns no lines without touching the file.
    const QString query = ftsQuery(searchWords(typed));
    if (!m_reader || query.isEmpty()) return {};
    sync();
    return m_reader->search(query, limit);
}

bool History::deleteConversation(Kind kind, const QByteArray& name) {
    if (!m_writer) return false;
    const QString what = kind == Kind::Room ? QStringLiteral("room \"%1\"") : QStringLiteral("\"%1\"");
    // Nothing is queued unless the user confirms; the name is shown after conversion through the
    // ANSI code page.
    if (!session::dialogs().ask(DialogKind::Confirmation,
                                QStringLiteral("Delete the conversation history with %1 from this computer?")
                                    .arg(what.arg(session::fromAnsi(name)))))
        return false;
    m_writer->push(Writer::DeleteConversation{kind, name});
    // sync runs before reset, so windows that read again no longer find the deleted lines.
    sync();
    emit reset();
    return true;
}

bool History::deleteAll() {
    if (!m_writer) return false;
    if (!session::dialogs().ask(DialogKind::Confirmation,
                                QStringLiteral("Delete all conversation history from this computer?")))
        return false;
    m_writer->push(Writer::DeleteAll{});
    sync();
    emit reset();
    return true;
}

} // namespace korvex::history
