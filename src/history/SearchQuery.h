#pragma once

#include <QString>
#include <QStringList>

namespace korvex::history {

// The words of what the user typed: runs of letters and digits (any script), lower-cased, as the index
// splits text. Punctuation and the index's query operators are never words.
QStringList searchWords(const QString& typed);

// The full-text query that finds lines holding every word, each also as the start of a longer word ("addr"
// finds "address"). Empty when nothing was typed that could match.
QString ftsQuery(const QStringList& words);

} // namespace korvex::history
