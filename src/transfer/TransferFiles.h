#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace korvex::transfer {

// Bytes of a file the offer's checksum covers: the standard CRC-32 over the first 65535 bytes.
inline constexpr qint64 kChecksumBytes = 65535;

// The standard CRC-32 (reflected polynomial 0xEDB88320, all-ones start, final complement), continued from crc
// (0 to start).
std::uint32_t crc32(const char* data, qint64 size, std::uint32_t crc = 0);
// The offer's checksum of a file; nullopt when it cannot be read.
std::optional<std::uint32_t> fileChecksum(const QString& path);

// A name another user chose, made fit to be a file name in one of our folders: only its last path part (after
// "/" or "\"), without control characters, with "_" for the characters Windows cannot have in a name
// (: * ? " < > |; an older sender's lost characters arrive as "?"), without leading dots, dashes or blanks
// (hidden files, option injection) and trailing dots or blanks, at most 120 characters with its extension
// kept. Empty when nothing usable is left ("", ".", "..", only dots...).
QString safeFileName(const QString& announced);

// A local file name as it travels in the offer, in the code page of the wire (windows-1252): characters the
// page lacks are spelled in Latin letters ("日本.txt" → "ri ben.txt", "Łódź" → "Lódz"), and what has no such
// spelling becomes "_"; the characters Windows cannot have in a name (\ / : * ? " < > |) and control
// characters become "_" as well, so that what arrives can be stored under that very name on any peer, and
// never as "?".
QByteArray wireFileName(const QString& localName, const char* codePage = "windows-1252");

// A path in folder for name that does not exist yet: the name itself, else "stem (2).ext", "stem (3).ext"...
QString unusedPath(const QString& folder, const QString& name);

// Reads numbers of the transfer commands: decimal digits with an optional leading "-" and nothing else;
// nullopt for anything else or more than 18 digits.
std::optional<qint64> wireNumber(const QByteArray& text);
// The checksum field: the decimal of the 32-bit pattern, signed or unsigned (0 when unreadable).
std::uint32_t wireChecksum(const QByteArray& text);

} // namespace korvex::transfer
