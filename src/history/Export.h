#pragma once

#include "history/Line.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace korvex::history {

// A conversation written out for the user, in UTF-8: as text, one line per message ("[yyyy-MM-dd hh:mm:ss]
// sender: text"), or as a web page showing each line's HTML as the window did.
QByteArray exportText(const QList<Line>& lines);
QByteArray exportHtml(const QList<Line>& lines, const QString& title);

} // namespace korvex::history
