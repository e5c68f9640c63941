#pragma once

#include "net/Version.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace korvex::server {

// A voice codec the clients may use, with the playback prebuffer time they apply to it.
struct CodecEntry {
    QByteArray name;
    int prebufferMs = 2500;
};

// One less than the machine's cores, at least 1.
int defaultPasswordHashThreads();

// Everything an operator can set in the INI file. Defaults make a server usable on one machine.
struct ServerConfig {
    // [client]
    QByteArray newestVersion = net::kProgramVersion;
    QByteArray downloadAddress = "http://127.0.0.1/korvex/download";
    // [codecs] NAME=prebuffer ms; GSM1 and GSM2 are always listed first
    QList<CodecEntry> codecs{{"GSM1", 2500}, {"GSM2", 2500}};
    bool codecsConfigured = false; // the configuration file has a [codecs] section
    // The demo's codecs: the demo rooms' codecs and the usual choices, each with a prebuffer of 35 ms, just
    // under the audio of one low-latency packet (40 ms: one 65-byte "GSM1" block, two 20 ms Opus or Speex
    // frames), so playback starts with the first packet of a talk (also of a classic one).
    static QList<CodecEntry> demoCodecs();

    // [server]
    QString listenAddress = "127.0.0.1";
    int port = 7000;
    int soundPort = 7001;
    int videoPort = 7002;
    int idleTimeoutSeconds = 90;
    QByteArray mailDomain = "korvex.local";

    // [smtp] relay for invitations; empty url = invitations are only logged
    QByteArray smtpUrl;
    QByteArray smtpFrom;
    QByteArray smtpUser;
    QByteArray smtpPassword;

    // [limits]
    qint64 maxFrameBytes = 2 * 1024 * 1024;
    qint64 maxOutputQueueBytes = 8 * 1024 * 1024;
    int maxSearchResults = 100;
    int maxInvitesPerDay = 10;
    int maxMessageBytes = 32 * 1024;
    int maxBlockListEntries = 500;
    int maxContacts = 500;
    // Failed logons from one address within FailedLogonWindowSeconds before further attempts are refused
    // unchecked (each check costs a password hash).
    int maxFailedLogons = 20;
    int failedLogonWindowSeconds = 600;

    // [banners] Seconds a room window shows a banner before asking for the next one (0: no rotation), and
    // the service's own banners, shown in rooms that have none of their own (ImageN / ClickN, N from 1).
    int bannerRotationSeconds = 60;
    struct HouseBanner {
        QByteArray imageUrl, clickUrl;
    };
    QList<HouseBanner> houseBanners;
    // [limits] MaxPictureBytes: a drawing sent to a room (its escaped bytes); larger ones are refused.
    int maxPictureBytes = 256 * 1024;

    // [adverts] The MySQL/MariaDB table the clients' notice window reads: "SetRoomBanner" "ADBANNER" from an
    // administrator writes its address there. Empty host: not configured.
    QString advertHost;
    int advertPort = 3306;
    QString advertDatabase, advertUser, advertPassword;

    // [security] "interactive" (default) or "minimal" (test beds and benchmarks only)
    bool minimalPasswordHashing = false;
    // Threads that hash passwords (logon, registration, password change) so the event loop keeps serving
    // everybody else meanwhile; 0 hashes on the event-loop thread (fuzzing, where the order must not vary).
    // By default one core is left to the event loop.
    int passwordHashThreads = defaultPasswordHashThreads();

    // The "RGetVersion" codec field: one "NAME,ms" line per codec joined by CR LF.
    QByteArray codecListText() const;
    bool hasCodec(const QByteArray& name) const;
};

// Reads the INI file; missing keys keep their defaults. Returns false with *error set when the file cannot be
// read or holds a value out of range (the server then refuses to start rather than run half-configured).
bool loadConfig(const QString& path, ServerConfig& config, QString* error);

// Codec names end up as file names on the clients: letters, digits and "_" only, 1..15 characters.
bool isValidCodecName(const QByteArray& name);

} // namespace korvex::server
