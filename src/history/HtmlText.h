#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace korvex::history {

// The text a reader sees in a line's HTML (wire bytes, ANSI code page): tags dropped, line breaks and block
// ends as spaces, character references decoded, runs of white space as one space. Tag names and attribute
// values never reach the text, so a search for "font" does not find every coloured line.
QString plainTextOfHtml(const QByteArray& html);

// The sources of the pictures (img src) the HTML shows, in order.
QStringList pictureSources(const QByteArray& html);

} // namespace korvex::history
