#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace korvex::formats {

// The file a voicemail travels in from the recorder to the server's store: a fixed 683-byte header, one
// 34-byte record per recipient, then the whole low-quality wave file and the whole high-quality wave file.
// Integers are 32-bit little-endian; names are one length byte and up to 33 characters, rest zero.
inline constexpr int kPackageHeaderSize = 683;
inline constexpr int kPackageRecipientSize = 34;
inline constexpr int kPackageNameLength = 33;     // sender and recipient names
inline constexpr int kPackageSubjectLength = 120; // the subject's length byte allows up to 120
// Recipients a package may name; more is refused as a damaged or hostile package.
inline constexpr int kPackageMaxRecipients = 500;

struct VoicemailPackageHeader {
    QByteArray sender;
    QByteArray subject;
    qint64 lowSize = 0;  // bytes of the low-quality wave file ("GSM1"); 0: absent
    qint64 highSize = 0; // bytes of the high-quality wave file ("MP3_56_24000S"); 0: absent
    qint32 lengthSeconds = 0;
    QList<QByteArray> recipients;

    qint64 lowOffset() const {
        return kPackageHeaderSize + qint64(kPackageRecipientSize) * recipients.size();
    }
    qint64 highOffset() const { return lowOffset() + lowSize; }
    qint64 packageSize() const { return highOffset() + highSize; }
};

// Writes a package: the header (sender cut to 33, subject to 120, each recipient to 33 characters; the sizes
// are those of the two files, 0 for a missing or empty path), the recipient records, the low-quality file,
// the high-quality file. False with the reason in *error when a file cannot be read or the package written.
bool writeVoicemailPackage(const QString& packagePath, VoicemailPackageHeader header, const QString& lowFile,
                           const QString& highFile, QString* error);

// Reads and checks the header and recipient records of a package of fileSize bytes from its first bytes
// (at least 683 + 34 R of them). Refused with the reason: shorter than the header, a length byte above
// 33/120/33, no recipients or more than maxRecipients, negative sizes, L + H = 0, or
// 683 + 34 R + L + H different from fileSize.
std::optional<VoicemailPackageHeader> parseVoicemailPackage(QByteArrayView bytes, qint64 fileSize,
                                                            QString* error,
                                                            int maxRecipients = kPackageMaxRecipients);
// The same for a package file on disk (reads only the header and the records).
std::optional<VoicemailPackageHeader> readVoicemailPackage(const QString& packagePath, QString* error);

// The recipients as the recorder's box holds them: blanks inside a name are kept (they are swapped for a
// backquote while splitting), the text is split at "," with '"' as the quote character, and each part is
// trimmed; empty parts are dropped. "alice, bob smith" gives "alice" and "bob smith".
QList<QByteArray> splitRecipients(const QByteArray& text);

// folder + "/vm~" + nick + "~" + now as "yyyyMMddhhmmss" and the milliseconds with at least two digits; while
// a file of that name exists "_1", "_2",
// ... is appended. The nickname has already been checked by the logon; the folder is ours.
QString voicemailPackagePath(const QString& folder, const QByteArray& nick, const QDateTime& now);

} // namespace korvex::formats
