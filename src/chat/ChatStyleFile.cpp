/*
 * Reads and writes the fixed 47-byte style record and the one-number character set files. encode
 * lays each field at a fixed offset, and decode reads back only the fields the input is long
 * enough to reach, so the rest keep their defaults. load and save wrap these in file access. save
 * goes through QSaveFile, so the old file is replaced only when the write commits. applyTo copies
 * the record into a TextStyle.
 */
#include "chat/ChatStyleFile.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

namespace korvex::chat {

QByteArray ChatStyleFile::encode() const {
    QByteArray bytes(kSize, '\0');
    // Byte 0 stays zero; byte 1 repeats the low byte of the colour, which is stored whole again at
    // offset 12.
    bytes[1] = char(colour & 0xFF);
    bytes[2] = bold ? 1 : 0;
    bytes[3] = italic ? 1 : 0;
    bytes[4] = char(sizeIndex);
    // The name colour fills exactly 7 bytes: a longer value is cut and a shorter one is padded
    // with blanks.
    QByteArray name = nameColor.left(7);
    name.append(7 - name.size(), ' ');
    bytes.replace(5, 7, name);
    qToLittleEndian<quint32>(colour, bytes.data() + 12);
    QByteArray faceField = face.left(30);
    faceField.append(30 - faceField.size(), ' ');
    bytes.replace(16, 30, faceField);
    bytes[46] = optionFlag ? 1 : 0;
    return bytes;
}

ChatStyleFile ChatStyleFile::decode(const QByteArray& bytes) {
    ChatStyleFile s;
    const auto has = [&](int end) { return bytes.size() >= end; };
    if (has(3)) s.bold = bytes[2] != 0;
    if (has(4)) s.italic = bytes[3] != 0;
    // Read as unsigned so bytes from 0x80 up count as large values; for example byte 5 or 0xFF
    // leaves the default index 1.
    if (has(5) && quint8(bytes[4]) <= 3) s.sizeIndex = bytes[4];
    if (has(12)) s.nameColor = bytes.mid(5, 7);
    if (has(16)) s.colour = qFromLittleEndian<quint32>(bytes.constData() + 12);
    if (has(46)) {
        // The face field is blank-padded on write; an all-blank field keeps the default face.
        const QByteArray face = bytes.mid(16, 30).trimmed();
        if (!face.isEmpty()) s.face = face;
    }
    if (has(47)) s.optionFlag = bytes[46] != 0;
    return s;
}

void ChatStyleFile::applyTo(TextStyle& style) const {
    style.bold = bold;
    style.italic = italic;
    // Index 0..3 becomes HTML size "1".."4"; the default index 1 gives "2".
    style.size = QByteArray::number(sizeIndex + 1);
    style.colour = colour;
    style.face = face;
}

ChatStyleFile ChatStyleFile::load(const QString& path) {
    QFile file(path);
    // An unreadable or missing file gives the default record.
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Bytes past the first 47 are ignored.
    return decode(file.read(kSize));
}

bool ChatStyleFile::save(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(encode());
    // If the write failed, commit returns false and the previous file stays as it was.
    return file.commit();
}

int readCharsetFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    bool ok = false;
    // Only the first line counts, with its CR LF trimmed; for example "204\r\n" reads as 204.
    const int value = file.readLine().trimmed().toInt(&ok);
    return ok ? value : 1;
}

bool writeCharsetFile(const QString& path, int charset) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QByteArray::number(charset) + "\r\n");
    return file.commit();
}

} // namespace korvex::chat
