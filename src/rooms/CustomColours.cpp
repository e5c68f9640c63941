/*
 * Reads and writes the custom colour list as decimal lines and puts the current colour first.
 * Loading stops after 16 accepted values. Saving writes at most 16 through QSaveFile, which
 * replaces the file only when commit succeeds.
 */
#include "rooms/CustomColours.h"

#include <QFile>
#include <QSaveFile>

namespace korvex::rooms {

QList<quint32> loadCustomColours(const QString& path) {
    QList<quint32> colours;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return colours;
    // The limit counts accepted values, not lines read, so skipped lines do not use up slots.
    while (!file.atEnd() && colours.size() < kCustomColourSlots) {
        bool ok = false;
        // readLine(64) takes at most 63 bytes, so a longer line is read in pieces, and each piece
        // is tried as a number.
        const quint32 value = file.readLine(64).trimmed().toUInt(&ok);
        // Values above 0xFFFFFF (16777215) do not fit the colour layout and are skipped.
        if (ok && value <= 0xFFFFFF) colours.append(value);
    }
    return colours;
}

bool saveCustomColours(const QString& path, const QList<quint32>& colours) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    for (qsizetype i = 0; i < colours.size() && i < kCustomColourSlots; ++i)
        file.write(QByteArray::number(colours[i]) + "\r\n");
    return file.commit();
}

QList<quint32> withCurrentColour(QList<quint32> colours, quint32 current) {
    // Example: [5, 7, 5] with current 7 becomes [5, 5] and then [7, 5, 5]. Only the current colour
    // is made unique, and other duplicates stay.
    colours.removeAll(current);
    colours.prepend(current);
    if (colours.size() > kCustomColourSlots) colours.resize(kCustomColourSlots);
    return colours;
}

} // namespace korvex::rooms
