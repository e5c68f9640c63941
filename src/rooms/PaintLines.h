#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace korvex::rooms {

// Received drawings are kept in "Data/Temp", named by the local time of arrival (yyyyMMddhhmmss). A second
// drawing in the same second gets "-2", "-3", ... so that none replaces another that a chat line still shows.
QString uniquePictureName(const QString& tempDir, const QDateTime& arrival);

// The history line of a drawing: the sender's (already filtered) name label, then the picture from its file.
QByteArray paintLineHtml(const QByteArray& label, const QString& picturePath);

// The name label that goes with a drawing: the own name in the own name colour, as a text line starts.
QByteArray paintLabelHtml(const QByteArray& nameColor, const QByteArray& ownNick);

// Whether a file:/// picture a chat line asks for is one of the received drawings; only the last path segment
// of such a source is looked up, in "Data/Temp", so a line cannot make the view read other files.
bool isTempPictureSource(const QString& fileName);

} // namespace korvex::rooms
