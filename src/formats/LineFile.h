#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace korvex::formats {

// Text files of lines (opt.dat, font.dat, addr.dat, EchoPreset.dat). Lines end in CR LF when written; reading
// accepts CR LF, LF or a lone CR, and a final line terminator does not add an empty line.
std::optional<QList<QByteArray>> readLines(const QString& path);
QList<QByteArray> splitLines(const QByteArray& text);
bool writeLines(const QString& path, const QList<QByteArray>& lines);

// Replaces the file's content through a temporary file renamed into place, unless the file already holds
// exactly these bytes: then nothing is written. The program rewrites several small files at every start with
// the same content, and each replacement waits for the disk (QSaveFile syncs) - tens of milliseconds on a
// busy disk before the logon window can show.
bool saveFileIfChanged(const QString& path, const QByteArray& bytes);

// Value of a field that holds 1 to 9 decimal digits and nothing else; 0 otherwise.
int safeNumber(const QByteArray& text);

} // namespace korvex::formats
