// The client's transfer commands from a hostile peer: offers, chunks, acknowledgements and stops in any
// order, mixed with the user's own approvals, cancels and clean-ups. Input: commands separated by '\n', each
// "name|field|field..." ("SendFile" chunks are taken as raw bytes and escaped); the local actions are
// "approve|N", "cancel|N", "cleanup", "queue|receiver" (offers a small file of the outbox). Whatever arrives,
// files are written only below the program folder, stored files only below "Received Files", and counts stay
// within the offered size. The program folder is in memory where /dev/shm exists.
#include "net/Command.h"
#include "session/CommandDispatcher.h"
#include "transfer/TransferQueue.h"
#include "transfer/Transfers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <cstdint>
#include <memory>

namespace {

using korvex::transfer::TransferQueue;

QString base() {
    static const QString dir = (QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
                               "/korvex-fuzz-transfer/";
    return dir;
}
QString appDir() {
    return base() + "app/";
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool prepared = [] {
        QDir(base()).removeRecursively();
        QDir().mkpath(appDir() + "outbox");
        QFile f(appDir() + "outbox/small.bin");
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(5000, 'x'));
        return true;
    }();
    Q_UNUSED(prepared);

    qint64 sentCommands = 0;
    korvex::transfer::TransferLink link;
    link.send = [&](const QByteArray&) { ++sentCommands; };
    link.ownNick = [] { return QByteArray("bob"); };
    link.appDir = [] { return appDir(); };
    auto queue = std::make_unique<TransferQueue>(std::move(link));
    korvex::session::CommandDispatcher dispatcher;
    korvex::transfer::registerTransferHandlers(dispatcher, *queue);
    // The voicemail list takes a finished download out of the temporary folder.
    QObject::connect(queue.get(), &TransferQueue::voicemailDownloaded,
                     [](quint64, const QString& file) { QFile::remove(file); });

    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    int lines = 0;
    for (const QByteArray& line : input.split('\n')) {
        if (++lines > 200) break;
        QList<QByteArray> parts = line.split('|');
        const QByteArray name = parts.takeFirst();
        auto row = [&](int i) -> quint64 {
            const auto& rows = queue->transfers();
            return rows.empty() ? 0 : rows[size_t(qMax(0, i)) % rows.size()]->id;
        };
        if (name == "approve") {
            queue->approve(row(parts.value(0).toInt()));
        } else if (name == "cancel") {
            queue->cancel(row(parts.value(0).toInt()));
        } else if (name == "cleanup") {
            queue->cleanUp();
        } else if (name == "queue") {
            queue->queueFile(appDir() + "outbox/small.bin", parts.value(0));
        } else if (name == "lost") {
            queue->connectionLost();
        } else {
            if (name == "SendFile" && parts.size() >= 8) parts[7] = korvex::net::escapeChunk(parts[7]);
            for (QByteArray& p : parts)
                p.replace(korvex::net::kCmdStart, ' ').replace(korvex::net::kFieldSep, ' ');
            QByteArray text = korvex::net::makeCommand(name, parts.data(), parts.size());
            korvex::net::ParsedCommand cmd;
            if (korvex::net::nextCommand(text, cmd)) dispatcher.dispatch(cmd);
        }
        for (const auto& t : queue->transfers()) {
            check(t->bytesDone >= 0 && t->bytesDone <= t->fileSize);
            check(t->savedAs.isEmpty() || t->savedAs.startsWith(queue->receivedFolder() + '/'));
        }
    }
    // A few commands out for each one in.
    check(sentCommands <= 3 * qint64(lines) + 3);
    queue.reset(); // ends every transfer: no temporary file stays

    // Nothing beside the program folder, and nothing but the outbox and stored files in it.
    check(QDir(base()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ==
          QStringList{"app"});
    QDirIterator it(appDir(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        check(path.startsWith(appDir() + "outbox/") || path.startsWith(appDir() + "Received Files/"));
    }
    QDir(appDir() + "Received Files").removeRecursively();
    return 0;
}
