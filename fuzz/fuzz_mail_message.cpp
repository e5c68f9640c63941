#include "mail/MailMessage.h"

#include <cstdint>

// Any bytes parse as a message (headers, encoded words, charsets, nested multiparts, HTML); what comes out is
// valid Unicode, and a reply built from what was read can be built and read again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const korvex::mail::MailContent c = korvex::mail::parseMail(raw);
    for (const QString* s : {&c.from, &c.fromAddress, &c.to, &c.cc, &c.subject, &c.body})
        if (!s->isValidUtf16()) __builtin_trap();
    (void)korvex::mail::listDate(c.date);
    (void)korvex::mail::parseAddressList(c.from + ", " + c.cc);
    korvex::mail::OutgoingMail reply;
    reply.from = "alice@korvex.test";
    reply.to = c.fromAddress;
    reply.subject = c.subject.left(200);
    reply.body = c.body.left(2000);
    const korvex::mail::MailContent back =
        korvex::mail::parseMail(korvex::mail::buildMail(reply, QDateTime::fromSecsSinceEpoch(0)));
    if (!back.body.isValidUtf16() || back.fromAddress != QLatin1String("alice@korvex.test")) __builtin_trap();
    return 0;
}
