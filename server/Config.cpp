/*
 * Turns the INI file into a ServerConfig. loadConfig reads each section in turn; a field keeps its
 * default when its key is absent, and reading stops at the first bad value with a message in
 * *error. Strings go through text, which rejoins comma-split values. Integers go through number
 * and numberInto, which check the range before narrowing to the field's type. The codec helpers
 * build the version reply's codec list, check names and supply the demo set.
 */
#include "Config.h"

#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <algorithm>

namespace korvex::server {

QByteArray ServerConfig::codecListText() const {
    QByteArray text;
    for (const auto& c : codecs) {
        // CR LF only separates entries, so none trails the last: the default pair gives
        // "GSM1,2500\r\nGSM2,2500".
        if (!text.isEmpty()) text += "\r\n";
        text += c.name + ',' + QByteArray::number(c.prebufferMs);
    }
    return text;
}

QList<CodecEntry> ServerConfig::demoCodecs() {
    return {{"GSM1", 35},        {"GSM2", 35},        {"SPEEX_WB", 35},
            {"OPUS_16000M", 35}, {"OPUS_48000M", 35}, {"MP3_56_24000S", 35}};
}

bool ServerConfig::hasCodec(const QByteArray& name) const {
    return std::any_of(codecs.begin(), codecs.end(), [&](const CodecEntry& c) { return c.name == name; });
}

int defaultPasswordHashThreads() {
    // With four cores this gives 3; on a single core 0 is raised to 1.
    return std::max(1, QThread::idealThreadCount() - 1);
}

bool isValidCodecName(const QByteArray& name) {
    // Only ASCII letters, digits and underscore pass, so a dot, slash or space rejects the name.
    if (name.isEmpty() || name.size() > 15) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

namespace {

// QSettings splits unquoted values at commas; join them back so "a,b" reads as written.
QString text(const QSettings& s, const char* key, const QString& fallback) {
    const QVariant v = s.value(key);
    if (!v.isValid()) return fallback;
    // Example: Url=a,b comes back as the list [a, b] and is returned as "a,b".
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(',');
    return v.toString();
}

bool number(const QSettings& s, const char* key, qint64 low, qint64 high, qint64& out, QString* error) {
    const QString t = text(s, key, QString());
    // An absent or empty key leaves out untouched and counts as success; that is how defaults
    // survive.
    if (t.isEmpty()) return true;
    bool ok = false;
    // Spaces are trimmed before parsing, but the error message quotes the untrimmed text.
    const qint64 v = t.trimmed().toLongLong(&ok);
    if (!ok || v < low || v > high) {
        if (error)
            *error = QStringLiteral("%1: expected a number from %2 to %3, found \"%4\"")
                         .arg(key)
                         .arg(low)
                         .arg(high)
                         .arg(t);
        return false;
    }
    out = v;
    return true;
}

template <typename T>
bool numberInto(const QSettings& s, const char* key, qint64 low, qint64 high, T& out, QString* error) {
    // Starting from the current value keeps the default when number leaves v alone.
    qint64 v = out;
    if (!number(s, key, low, high, v, error)) return false;
    // Every range passed below fits its field's type, so the cast keeps the checked value.
    out = T(v);
    return true;
}

} // namespace

bool loadConfig(const QString& path, ServerConfig& config, QString* error) {
    // QSettings reads a missing file as an empty one without an error status, so without this
    // check the server would start on defaults.
    if (!QFileInfo(path).isReadable()) {
        if (error) *error = QStringLiteral("cannot read the configuration file %1").arg(path);
        return false;
    }
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        if (error) *error = QStringLiteral("%1 is not a readable INI file").arg(path);
        return false;
    }
    config.newestVersion = text(s, "client/Version", QString::fromLatin1(config.newestVersion)).toLatin1();
    config.downloadAddress =
        text(s, "client/DownloadAddress", QString::fromLatin1(config.downloadAddress)).toLatin1();

    s.beginGroup("codecs");
    const QStringList names = s.childKeys();
    s.endGroup();
    // Without a [codecs] section the built-in list stays and codecsConfigured stays false.
    if (!names.isEmpty()) {
        QList<CodecEntry> codecs;
        for (const QString& n : names) {
            const QByteArray name = n.toLatin1();
            if (!isValidCodecName(name)) {
                if (error) *error = QStringLiteral("codecs: invalid codec name \"%1\"").arg(n);
                return false;
            }
            // A codec key with an empty value keeps this 2500 ms prebuffer.
            CodecEntry entry{name, 2500};
            const QByteArray key = "codecs/" + name;
            if (!numberInto(s, key.constData(), 0, 60000, entry.prebufferMs, error)) return false;
            codecs << entry;
        }
        // The clients need GSM1 and GSM2 whatever else is offered (low-speed users always send GSM1).
        for (const char* required : {"GSM2", "GSM1"}) {
            // GSM2 is handled before GSM1, so the two prepends leave GSM1 first and GSM2 second. A
            // configured entry keeps its prebuffer but moves to the front, and a missing one is
            // added with 2500 ms.
            auto it = std::find_if(codecs.begin(), codecs.end(),
                                   [&](const CodecEntry& c) { return c.name == required; });
            CodecEntry entry = it != codecs.end() ? *it : CodecEntry{required, 2500};
            if (it != codecs.end()) codecs.erase(it);
            codecs.prepend(entry);
        }
        config.codecs = codecs;
        config.codecsConfigured = true;
    }

    config.listenAddress = text(s, "server/Listen", config.listenAddress);
    // The || chain stops at the first failing key, so *error names only that key and later fields
    // keep their values.
    if (!numberInto(s, "server/Port", 0, 65535, config.port, error) ||
        !numberInto(s, "server/SoundPort", 0, 65535, config.soundPort, error) ||
        !numberInto(s, "server/VideoPort", 0, 65535, config.videoPort, error) ||
        !numberInto(s, "server/IdleTimeoutSeconds", 60, 86400, config.idleTimeoutSeconds, error))
        return false;
    config.mailDomain = text(s, "server/MailDomain", QString::fromLatin1(config.mailDomain)).toLatin1();

    // The smtp keys fall back to empty rather than to the current field, so a file without them
    // clears any earlier values; the advert keys below do the same.
    config.smtpUrl = text(s, "smtp/Url", QString()).toLatin1();
    config.smtpFrom = text(s, "smtp/From", QString()).toLatin1();
    config.smtpUser = text(s, "smtp/User", QString()).toLatin1();
    config.smtpPassword = text(s, "smtp/Password", QString()).toLatin1();

    if (!numberInto(s, "limits/MaxFrameBytes", 4096, 9'999'999, config.maxFrameBytes, error) ||
        !numberInto(s, "limits/MaxOutputQueueBytes", 65536, qint64(1) << 32, config.maxOutputQueueBytes,
                    error) ||
        !numberInto(s, "limits/MaxSearchResults", 1, 10000, config.maxSearchResults, error) ||
        !numberInto(s, "limits/MaxInvitesPerDay", 0, 10000, config.maxInvitesPerDay, error) ||
        !numberInto(s, "limits/MaxMessageBytes", 256, 4 * 1024 * 1024, config.maxMessageBytes, error) ||
        !numberInto(s, "limits/MaxBlockListEntries", 0, 100000, config.maxBlockListEntries, error) ||
        !numberInto(s, "limits/MaxContacts", 0, 100000, config.maxContacts, error) ||
        !numberInto(s, "limits/MaxFailedLogons", 1, 100000, config.maxFailedLogons, error) ||
        !numberInto(s, "limits/FailedLogonWindowSeconds", 1, 86400, config.failedLogonWindowSeconds, error))
        return false;

    if (!numberInto(s, "limits/MaxPictureBytes", 1024, 4 * 1024 * 1024, config.maxPictureBytes, error) ||
        !numberInto(s, "banners/RotationSeconds", 0, 86400, config.bannerRotationSeconds, error) ||
        !numberInto(s, "adverts/Port", 1, 65535, config.advertPort, error))
        return false;
    config.houseBanners.clear();
    // Banners are read from Image1 upward until the first missing ImageN, so a gap ends the list:
    // Image3 is ignored when Image2 is absent. A missing ClickN gives an empty click address.
    for (int n = 1;; ++n) {
        const QByteArray image = "banners/Image" + QByteArray::number(n);
        const QByteArray click = "banners/Click" + QByteArray::number(n);
        if (!s.contains(QString::fromLatin1(image))) break;
        config.houseBanners.append(
            {text(s, image.constData(), {}).toLatin1(), text(s, click.constData(), {}).toLatin1()});
    }
    config.advertHost = text(s, "adverts/Host", QString());
    config.advertDatabase = text(s, "adverts/Database", QString());
    config.advertUser = text(s, "adverts/User", QString());
    config.advertPassword = text(s, "adverts/Password", QString());

    // Case and surrounding spaces are ignored, so " Minimal " selects minimal hashing; any other
    // word stops loading.
    const QString cost = text(s, "security/PasswordHashCost", "interactive").trimmed().toLower();
    if (cost != "interactive" && cost != "minimal") {
        if (error) *error = QStringLiteral("security/PasswordHashCost: expected interactive or minimal");
        return false;
    }
    config.minimalPasswordHashing = cost == "minimal";
    if (!numberInto(s, "security/PasswordHashThreads", 0, 64, config.passwordHashThreads, error))
        return false;
    return true;
}

} // namespace korvex::server
