#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace korvex::rooms {

// "Data/customcolor.dat": the colour dialog's custom colours, one Windows colour value (0x00BBGGRR, decimal)
// per line, at most the dialog's 16 slots. Lines that are not such a value are skipped.
constexpr int kCustomColourSlots = 16;
QList<quint32> loadCustomColours(const QString& path);
bool saveCustomColours(const QString& path, const QList<quint32>& colours);

// The list with the current colour in the first slot (once), cut to the dialog's slots.
QList<quint32> withCurrentColour(QList<quint32> colours, quint32 current);

} // namespace korvex::rooms
