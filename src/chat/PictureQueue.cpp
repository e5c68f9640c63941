/*
 * Answers the picture requests of a chat view. request answers at once from the smiley folder or
 * the disk cache; otherwise it queues a row holding the source the view asked for and the address
 * to fetch. Rows are served one at a time: each starts when a single-shot timer fires, and only
 * one download runs, guarded by a watchdog. A downloaded picture is stored under the SHA-256 of
 * its address and announced through ready with the source. m_seen keeps each source to one row for
 * the queue's lifetime.
 */
#include "chat/PictureQueue.h"

#include "platform/Timer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

namespace korvex::chat {

namespace {
// The reference is lowercased, and the match counts anywhere in it, not only as the extension.
bool isPictureReference(const QByteArray& lower) {
    return lower.contains("gif") || lower.contains("bmp") || lower.contains("jpg");
}
bool isHttp(const QByteArray& lower) {
    return lower.startsWith("http://") || lower.startsWith("https://");
}
} // namespace

PictureQueue::PictureQueue(const QString& smileyDir, const QString& cacheDir, const QByteArray& webHost,
                           QObject* parent)
    : QObject(parent), m_smileyDir(smileyDir), m_cacheDir(cacheDir), m_webHost(webHost),
      m_queueTimer(new platform::Timer(kQueueIntervalMs, this)),
      m_watchdog(new platform::Timer(kDownloadTimeoutMs, this)) {
    // Single-shot: the timer is armed once per row, by enqueue for the first and by finishFirst
    // for the next.
    m_queueTimer->setSingleShot(true);
    m_watchdog->setSingleShot(true);
    connect(m_queueTimer, &platform::Timer::fired, this, &PictureQueue::serveFirst);
    // A download outlasting the timeout is disconnected before it is aborted, so its finished
    // signal no longer reaches downloadFinished; the row is then dropped.
    connect(m_watchdog, &platform::Timer::fired, this, [this] {
        if (m_reply) {
            QNetworkReply* r = m_reply;
            m_reply = nullptr;
            r->disconnect(this);
            r->abort();
            r->deleteLater();
        }
        finishFirst();
    });
}

PictureQueue::~PictureQueue() {
    // Aborts a download still running when the queue goes away.
    if (m_reply) m_reply->abort();
}

QString PictureQueue::fileNameOf(const QByteArray& url) {
    QByteArray u = url;
    u.replace('\\', '/');
    const qsizetype q = u.indexOf('?');
    if (q >= 0) u.truncate(q);
    return QString::fromLatin1(u.mid(u.lastIndexOf('/') + 1));
}

QString PictureQueue::cachePath(const QByteArray& address) const {
    // The hex hash gives a fixed-length file name whatever characters the address holds.
    return QDir(m_cacheDir)
        .filePath(QString::fromLatin1(QCryptographicHash::hash(address, QCryptographicHash::Sha256).toHex()));
}

QImage PictureQueue::smiley(const QString& fileName) const {
    // "." and ".." would name the folder or its parent and are refused.
    if (fileName.isEmpty() || fileName == "." || fileName == "..") return {};
    const QString key = fileName.toLower();
    if (const auto known = m_smileyImages.constFind(key); known != m_smileyImages.cend()) return *known;
    // The folder is listed once, on the first lookup, keyed by lowercase name so the match ignores
    // case.
    if (!m_smileysListed) {
        m_smileysListed = true;
        for (const QString& entry : QDir(m_smileyDir).entryList(QDir::Files))
            m_smileyFiles.insert(entry.toLower(), entry);
    }
    const QString entry = m_smileyFiles.value(key);
    if (entry.isEmpty()) return {}; // names that are not smileys are not remembered: peers choose them
    const QImage image(QDir(m_smileyDir).filePath(entry));
    // A found name is remembered with its image, even when that image fails to load.
    m_smileyImages.insert(key, image);
    return image;
}

QImage PictureQueue::cached(const QByteArray& address) const {
    const QString path = cachePath(address);
    return QFile::exists(path) ? QImage(path) : QImage();
}

QVariant PictureQueue::request(const QUrl& url) {
    const QByteArray ref = url.toEncoded();
    const QByteArray lower = ref.toLower();
    // An http picture is answered by a smiley of the same file name first, then by the cache.
    if (isHttp(lower) && isPictureReference(lower)) {
        QImage image = smiley(fileNameOf(ref));
        if (image.isNull()) image = cached(ref);
        if (!image.isNull()) return image;
        enqueue(ref, ref);
    } else if (lower.startsWith("file:///") && isPictureReference(lower)) {
        // A file reference is queued, and serveFirst answers it only from the smiley folder; the
        // named file is never read.
        enqueue(ref, ref);
    } else {
        // Anything else is queued to fetch the server's placeholder picture, delivered under the
        // original source.
        enqueue(ref, "http://" + m_webHost + "/images/none.gif");
    }
    // A null answer makes the view show its missing-picture mark until ready delivers.
    return {};
}

void PictureQueue::enqueue(const QByteArray& src, const QByteArray& url) {
    // The view asks again at every layout; one row per picture is enough.
    if (m_seen.contains(src)) return;
    m_seen.insert(src);
    m_rows.append({src, url});
    // The timer starts only when the queue goes from empty to one row; with more rows, finishFirst
    // restarts it.
    if (m_rows.size() == 1) m_queueTimer->setEnabled(true);
}

void PictureQueue::finishFirst() {
    if (!m_rows.isEmpty()) m_rows.removeFirst();
    if (!m_rows.isEmpty()) m_queueTimer->setEnabled(true);
}

void PictureQueue::serveFirst() {
    // While a download runs, rows wait; finishFirst rearms the timer when it ends.
    if (m_rows.isEmpty() || m_reply) return;
    const Row row = m_rows.first();
    const QImage local = smiley(fileNameOf(row.url));
    if (!local.isNull()) {
        emit ready(QUrl::fromEncoded(row.src), local);
        finishFirst();
        return;
    }
    const QByteArray lower = row.url.toLower();
    // A non-http address without a smiley gets no answer and is dropped.
    if (!isHttp(lower)) {
        finishFirst();
        return;
    }
    const QImage inCache = cached(row.url);
    if (!inCache.isNull()) {
        emit ready(QUrl::fromEncoded(row.src), inCache);
        finishFirst();
        return;
    }
    if (!m_net) m_net = new QNetworkAccessManager(this);
    QNetworkRequest request(QUrl::fromEncoded(row.url));
    // Redirects are followed at most three times and never from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    m_reply = m_net->get(request);
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        // Aborts as soon as the received or announced size passes the limit; the reply then
        // finishes with an error.
        if (received > kMaxDownloadBytes || total > kMaxDownloadBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { downloadFinished(reply); });
    m_watchdog->setEnabled(true);
}

void PictureQueue::downloadFinished(QNetworkReply* reply) {
    // Every reply is released, including one the watchdog already gave up on.
    reply->deleteLater();
    if (reply != m_reply) return;
    m_reply = nullptr;
    m_watchdog->setEnabled(false);
    if (m_rows.isEmpty()) return;
    const Row row = m_rows.first();
    const QByteArray bytes =
        reply->error() == QNetworkReply::NoError ? reply->read(kMaxDownloadBytes + 1) : QByteArray();
    QImage image;
    if (!bytes.isEmpty() && bytes.size() <= kMaxDownloadBytes) image = QImage::fromData(bytes);
    // Only a picture that decodes is cached and announced; if the cache write fails, it is still
    // announced.
    if (!image.isNull() && QDir().mkpath(m_cacheDir)) {
        QSaveFile file(cachePath(row.url));
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) file.commit();
        // Announced under the source, so a placeholder shows where the original reference stood.
        emit ready(QUrl::fromEncoded(row.src), image);
    }
    finishFirst();
}

} // namespace korvex::chat
