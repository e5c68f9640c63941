#include "voicemail/SentVoicemail.h"

#include "formats/VoicemailPackage.h"
#include "voicemail/VoicemailStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korvex::voicemail {

namespace {
constexpr qint64 kCopyBlock = 32768;

bool fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

// Copies size bytes from the package's current position into a new file.
bool extract(QFile& package, qint64 size, const QString& target, QString* error) {
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(error, "cannot create " + target + ": " + out.errorString());
    for (qint64 left = size; left > 0;) {
        const QByteArray block = package.read(qMin(left, kCopyBlock));
        if (block.isEmpty()) {
            out.remove();
            return fail(error, "the package ends before its audio does");
        }
        if (out.write(block) != block.size()) {
            out.remove();
            return fail(error, "cannot write " + target + ": " + out.errorString());
        }
        left -= block.size();
    }
    return true;
}
} // namespace

QString storedAudioPath(const QString& folder, const QByteArray& relative) {
    const QString rel = QString::fromLatin1(relative.trimmed()).replace(QChar('\\'), QChar('/'));
    // Absolute, "..", "." or a drive letter would lead out of the folder.
    if (rel.isEmpty() || rel.startsWith('/') || rel.contains(':')) return {};
    for (const QString& part : rel.split('/'))
        if (part.isEmpty() || part == "." || part == "..") return {};
    const QString path = QDir(folder).filePath(rel);
    if (!QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + '/')) return {};
    return path;
}

bool recordSentVoicemail(VoicemailStore& store, const QString& packagePath, const QDateTime& now,
                         QString* error) {
    if (!store.isOpen()) return fail(error, QStringLiteral("the sent items are not open"));
    const auto header = formats::readVoicemailPackage(packagePath, error);
    if (!header) return false;
    QFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly)) return fail(error, "cannot open " + packagePath);

    const QString day = now.toString(QStringLiteral("yyyyMMdd"));
    // The time with every millisecond digit: two messages sent within one second keep apart.
    const QString time = now.toString(QStringLiteral("hhmmss")) +
                         QString::number(now.time().msec()).rightJustified(2, QLatin1Char('0'));
    const QString folder = store.sentFolder() + "/" + day;
    if (!QDir().mkpath(folder)) return fail(error, "cannot create " + folder);

    SentItem item;
    item.sentDate = now;
    item.recipients = header->recipients.join(',');
    item.subject = header->subject;
    item.lengthSeconds = header->lengthSeconds;
    item.lowSize = qint32(header->lowSize);
    item.highSize = qint32(header->highSize);
    item.toUser = header->recipients.value(0);
    QStringList written;
    auto part = [&](qint64 offset, qint64 size, const char* suffix, QByteArray& relative) {
        if (size <= 0) return true;
        QString name = time + suffix;
        for (int n = 1; QFileInfo::exists(folder + "/" + name); ++n)
            name = time + "_" + QString::number(n) + suffix;
        if (!package.seek(offset) || !extract(package, size, folder + "/" + name, error)) return false;
        written << folder + "/" + name;
        relative = day.toLatin1() + "\\" + name.toLatin1();
        return true;
    };
    if (!part(header->lowOffset(), header->lowSize, "_lo.wav", item.lowFile) ||
        !part(header->highOffset(), header->highSize, "_hi.wav", item.highFile)) {
        for (const QString& f : written)
            QFile::remove(f);
        return false;
    }
    package.close();
    QString postError;
    if (!store.addSent(item, &postError)) {
        for (const QString& f : written)
            QFile::remove(f);
        return fail(error, postError);
    }
    QFile::remove(packagePath);
    return true;
}

} // namespace korvex::voicemail
