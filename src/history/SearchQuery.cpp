/*
 * Splits typed text into distinct lower-cased words, then joins them into a full-text query of one
 * quoted prefix term per word, space-separated so a line must match all of them.
 */
#include "history/SearchQuery.h"

namespace korvex::history {

QStringList searchWords(const QString& typed) {
    QStringList words;
    QString word;
    auto finish = [&] {
        if (!word.isEmpty() && !words.contains(word)) words << word;
        word.clear();
    };
    for (const QChar c : typed) {
        // Surrogate halves are kept so characters outside the basic plane stay whole; "Foo-bar,
        // foo" gives the words foo and bar.
        if (c.isLetterOrNumber() || c.category() == QChar::Mark_NonSpacing || c.isSurrogate())
            word += c.toLower();
        else
            finish();
    }
    finish();
    return words;
}

QString ftsQuery(const QStringList& words) {
    QStringList terms;
    for (const QString& w : words)
        terms << u'"' + w + QStringLiteral("\"*"); // words hold no quotes (searchWords)
    return terms.join(u' ');
}

} // namespace korvex::history
