#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace korvex::mail {

// What the e-mail manager shows of one message, decoded to Unicode: encoded words in the headers, every
// charset of the body, and the text of a multipart message (its plain part, else its HTML part as text).
struct MailContent {
    QString from;        // as written, names decoded: "Alice <alice@example.org>"
    QString fromAddress; // the first sender's address only
    QString to, cc;
    QString subject;
    QDateTime date; // invalid when the message has no readable date
    QString body;
    QStringList attachments; // file names (or the content type for unnamed parts)
};

// Parses a whole message or only its header (a POP3 "TOP n 0" reply). Never fails: what cannot be read
// stays empty.
MailContent parseMail(const QByteArray& raw);

// The row date of the inbox: "dd/mm/yyyy hh:mm:ss" in local time, empty without a date.
QString listDate(const QDateTime& date);

// Addresses of a comma-separated list as the user typed it ("Bob <bob@x.org>, carol@x.org"); entries without
// an address are dropped.
QList<QByteArray> parseAddressList(const QString& text);

struct OutgoingMail {
    QByteArray from;
    QString to, cc; // comma-separated lists
    QString subject;
    QString body;
};
// The message as sent over SMTP: Date, Message-ID, From, To, Cc, the subject as encoded words when it is not
// ASCII, and the body in UTF-8 with a transfer encoding that keeps lines short; lines end in CR LF.
QByteArray buildMail(const OutgoingMail& mail, const QDateTime& now);

} // namespace korvex::mail
