/*
 * Connects a client context to its file transfers. A TransferParts object, a child of the context
 * found again by its object name, owns one TransferQueue and, once first asked for, one
 * TransferWindow, so every accessor returns the same pair. registerTransferHandlers turns each
 * incoming transfer command into the matching queue call through a QPointer, so a command that
 * comes after the queue is destroyed is dropped. installTransfers registers those handlers,
 * prepares the folders, ends transfers on disconnect, shows the window on queue signals and gives
 * the contacts UI its send-file entry. sendFile queues a file, then warns or informs the user.
 */
#include "contacts/Contacts.h"
#include "net/Protocol.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Shell.h"
#include "transfer/TransferQueue.h"
#include "transfer/TransferWindow.h"
#include "transfer/Transfers.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace korvex::transfer {

namespace toClient = net::toClient;
using net::ParsedCommand;
using session::ClientContext;

void registerTransferHandlers(session::CommandDispatcher& dispatcher, TransferQueue& queue) {
    QPointer<TransferQueue> q(&queue);
    dispatcher.on([q](toClient::RequestSend::View cmd) {
        namespace in = toClient::RequestSend;
        // An offer from the wire has no destination path, so the row's destinationFile stays
        // empty.
        if (q)
            q->fileOffered(cmd[in::Sender], cmd[in::Receiver], {}, cmd[in::FileName], cmd[in::Size],
                           cmd[in::Crc]);
    });
    dispatcher.on([q](toClient::AcceptSend::View cmd) {
        namespace in = toClient::AcceptSend;
        if (q) q->fileAccepted(cmd[in::Receiver], cmd[in::FileName]);
    });
    dispatcher.on([q](toClient::GotChunk::View cmd) {
        namespace in = toClient::GotChunk;
        if (q) q->chunkAcknowledged(cmd[in::Receiver], cmd[in::FileName], cmd[in::Received]);
    });
    dispatcher.on([q](toClient::SendFile::View cmd) {
        namespace in = toClient::SendFile;
        // The chunk is unescaped here, so the queue compares the raw byte count with the announced
        // length.
        if (q)
            q->chunkReceived(cmd[in::Sender], cmd[in::FileName], cmd[in::Offset], cmd[in::Length],
                             net::unescapeChunk(cmd[in::Chunk]));
    });
    dispatcher.on([q](toClient::StopSend::View cmd) {
        namespace in = toClient::StopSend;
        if (q) q->transferStopped(cmd[in::Sender], cmd[in::Receiver], cmd[in::FileName]);
    });
}

namespace {

// The transfer parts of one client context, a child of it.
class TransferParts : public QObject {
public:
    // The parts are a child of ctx and die with it, so the lambdas' reference to ctx stays valid
    // for the queue's life. Commands made while canSend() is false are dropped without notice.
    explicit TransferParts(ClientContext& ctx) : QObject(&ctx), ctx(ctx) {
        setObjectName(QStringLiteral("transferParts"));
        TransferLink link;
        link.send = [&ctx](const QByteArray& text) {
            if (ctx.canSend()) ctx.connection.sendCommandText(text);
        };
        link.ownNick = [&ctx] { return ctx.state.ownNick; };
        link.appDir = [&ctx] { return ctx.settings.appDir; };
        link.canSend = [&ctx] { return ctx.canSend(); };
        queue = new TransferQueue(std::move(link), this);
    }
    // The window is created without a Qt parent, so it is deleted here; the QPointer turns this
    // into a no-op if the window is already gone.
    ~TransferParts() override { delete window.data(); }

    ClientContext& ctx;
    TransferQueue* queue = nullptr;
    QPointer<TransferWindow> window;
};

// Creates the parts on the first call and finds them on later calls, so a context always has
// exactly one queue.
TransferParts& partsOf(ClientContext& ctx) {
    auto* parts = ctx.findChild<TransferParts*>(QStringLiteral("transferParts"), Qt::FindDirectChildrenOnly);
    return parts ? *parts : *new TransferParts(ctx);
}

} // namespace

TransferQueue& transferQueue(ClientContext& ctx) {
    return *partsOf(ctx).queue;
}

TransferWindow& transferWindow(ClientContext& ctx) {
    TransferParts& parts = partsOf(ctx);
    // The window is built only on first demand, over the same queue.
    if (!parts.window) parts.window = new TransferWindow(*parts.queue);
    return *parts.window;
}

void sendFile(ClientContext& ctx, const QString& path, const QByteArray& peer) {
    TransferQueue& queue = transferQueue(ctx);
    const auto outcome = queue.queueFile(path, peer);
    if (outcome != TransferQueue::QueueOutcome::Queued &&
        outcome != TransferQueue::QueueOutcome::AlreadyQueued) {
        session::showMessage(session::DialogKind::Warning, TransferQueue::queueProblem(outcome, path, peer));
        return;
    }
    transferWindow(ctx).showWindow();
    // AlreadyQueued shows the window but gives no name notice, because no new row was made.
    if (outcome != TransferQueue::QueueOutcome::Queued) return;
    // A name the wire's code page cannot carry whole arrives under another one: the sender is told which.
    const QString localName = QFileInfo(path).fileName();
    // On Queued, queueFile has just pushed the new row at the back, so back() is this file's row.
    const QString wireName = session::fromAnsi(queue.transfers().back()->fileName);
    if (wireName != localName)
        session::showMessage(
            session::DialogKind::Information,
            QStringLiteral(
                "The file \"%1\" will arrive as \"%2\": file names travel in the Windows code page, "
                "which lacks some of its characters.")
                .arg(localName, wireName));
}

void installTransfers(ClientContext& ctx) {
    TransferParts& parts = partsOf(ctx);
    TransferQueue& queue = *parts.queue;
    registerTransferHandlers(ctx.connection.dispatcher, queue);
    // "Browse Files" opens the folder from the first start on, before anything was received. What a program
    // ended during a download left in the temporary folder is of no use to this one.
    if (!ctx.settings.appDir.isEmpty()) {
        // With an empty appDir both folders would be relative paths, so nothing is created or
        // deleted then.
        QDir().mkpath(queue.receivedFolder());
        // This runs before this run's queue holds any incoming row, so every "*.$$$" file found is
        // removed.
        queue.removeStaleTemporaryFiles();
    }
    // The server ends every transfer of a connection that is gone; so does the client.
    QObject::connect(&ctx.connection, &session::CommandConnection::disconnected, &queue,
                     &TransferQueue::connectionLost);
    // Incoming commands bring the window up (voicemail transfers never do).
    auto show = [&ctx](quint64 id) {
        // The row is looked up again by id; a row removed by cleanUp in the meantime shows
        // nothing.
        const Transfer* t = transferQueue(ctx).find(id);
        if (t && !t->voicemail()) transferWindow(ctx).showWindow();
    };
    // The queue is the context object, so these connections end when the queue is destroyed.
    QObject::connect(&queue, &TransferQueue::offerArrived, &queue, show);
    QObject::connect(&queue, &TransferQueue::offerAccepted, &queue, show);
    QObject::connect(&queue, &TransferQueue::transferFailed, &queue, show);
    QObject::connect(&queue, &TransferQueue::fileStored, &queue,
                     [&ctx](quint64 id) { transferWindow(ctx).askToOpen(id); });
    QObject::connect(&shell::Shell::of(ctx), &shell::Shell::fileTransfersWanted, &queue,
                     [&ctx](bool visible) {
                         // Hiding goes through partsOf rather than transferWindow, so a request to
                         // hide never creates a window.
                         if (visible)
                             transferWindow(ctx).showWindow();
                         else if (TransferWindow* w = partsOf(ctx).window)
                             w->hide();
                     });
    // Replaces any earlier sendFile handler of the contacts UI with this context's.
    contacts::ui().sendFile = [&ctx](const QString& path, const QByteArray& peer) {
        sendFile(ctx, path, peer);
    };
}

} // namespace korvex::transfer
