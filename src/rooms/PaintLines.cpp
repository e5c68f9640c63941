/*
 * Helpers for received drawings in the chat history. They pick a file name that no earlier drawing
 * holds, build the HTML line and the name label that goes with it, and test whether a picture
 * source names such a drawing.
 */
#include "rooms/PaintLines.h"

#include "net/Command.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace korvex::rooms {

QString uniquePictureName(const QString& tempDir, const QDateTime& arrival) {
    // Numbers already given in this second are not tried again: a flood of drawings would otherwise test
    // every earlier name for each new one.
    static QString lastBase;
    static int lastNumber = 0;
    const QString base = arrival.toString(QStringLiteral("yyyyMMddhhmmss"));
    auto nameOf = [&base](int number) {
        return number == 1 ? base : base + QLatin1Char('-') + QString::number(number);
    };
    // Within the same second, numbering resumes after the last number handed out; e.g. a third
    // drawing at 12:00:05 starts at 3 and gets "...120005-3", unless that file already exists.
    int number = base == lastBase ? lastNumber + 1 : 1;
    const QDir dir(tempDir);
    // Only the ".gif" file of each candidate name counts as taken.
    while (QFileInfo::exists(dir.filePath(nameOf(number) + QStringLiteral(".gif"))))
        ++number;
    lastBase = base;
    lastNumber = number;
    return nameOf(number);
}

QByteArray paintLineHtml(const QByteArray& label, const QString& picturePath) {
    return label + "<img src=\"" + QUrl::fromLocalFile(picturePath).toEncoded() + "\"><br> ";
}

QByteArray paintLabelHtml(const QByteArray& nameColor, const QByteArray& ownNick) {
    return net::stripMarks("<font size=\"3\" color=\"" + nameColor + "\"><b>" + ownNick + ": </b></font>");
}

bool isTempPictureSource(const QString& fileName) {
    const QString lower = fileName.toLower();
    // Names starting with a dot are refused; otherwise a match anywhere in the lowered name
    // counts, so "x.GIF" passes.
    if (fileName.isEmpty() || fileName.startsWith(QLatin1Char('.'))) return false;
    return lower.contains(QLatin1String("gif")) || lower.contains(QLatin1String("bmp")) ||
           lower.contains(QLatin1String("jpg"));
}

} // namespace korvex::rooms
