/*
 * Turns a list of stored lines into a file the user can keep: plain text with one timestamped line
 * per message, or a standalone web page. Both walk the lines in the order given, build one QString
 * and encode it as UTF-8 at the end. Private lines add the sender's name; room lines do not, since
 * their text already holds it.
 */
#include "history/Export.h"

#include "session/ClientContext.h"

#include <QDateTime>

namespace korvex::history {

namespace {
QString timeOf(const Line& line) {
    // The time is shown in local time, as QDateTime::fromMSecsSinceEpoch gives it, so an export
    // reads in the clock of the computer that makes it.
    return QDateTime::fromMSecsSinceEpoch(line.atMs).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
} // namespace

QByteArray exportText(const QList<Line>& lines) {
    QString out;
    for (const Line& line : lines) {
        out += u'[' + timeOf(line) + QStringLiteral("] ");
        // Room lines carry the sender inside their text already.
        if (line.kind == Kind::Private) out += session::fromAnsi(line.sender) + QStringLiteral(": ");
        out += line.text + u'\n';
    }
    return out.toUtf8();
}

QByteArray exportHtml(const QList<Line>& lines, const QString& title) {
    QString out = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") +
                  title.toHtmlEscaped() +
                  QStringLiteral("</title>\n<style>.t{color:#808080}</style></head>\n<body>\n<h1>") +
                  title.toHtmlEscaped() + QStringLiteral("</h1>\n");
    for (const Line& line : lines) {
        // The stored HTML is what the program's filter let through when the line was shown.
        out += QStringLiteral("<p><span class=\"t\">[") + timeOf(line) + QStringLiteral("]</span> ");
        if (line.kind == Kind::Private) {
            // Outgoing senders are shown in dark blue and incoming ones in dark red, matching the
            // look of a chat window.
            const QString colour = line.outgoing ? QStringLiteral("#000080") : QStringLiteral("#800000");
            out += QStringLiteral("<b style=\"color:") + colour + QStringLiteral("\">") +
                   session::fromAnsi(line.sender).toHtmlEscaped() + QStringLiteral("</b>: ");
        }
        // Unlike the title and the sender, the stored HTML is inserted without escaping, so its
        // markup renders on the page.
        out += session::fromAnsi(line.html) + QStringLiteral("</p>\n");
    }
    out += QStringLiteral("</body></html>\n");
    return out.toUtf8();
}

} // namespace korvex::history
