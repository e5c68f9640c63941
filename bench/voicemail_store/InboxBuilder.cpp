#include "InboxBuilder.h"

#include "voicemail/VoicemailStore.h"

namespace korvex::bench {

QByteArray inboxSenderOf(int n, int senders) {
    // A stride prime to the sender count spreads each sender's messages over the whole table.
    return "sender" + QByteArray::number((qint64(n) * 7919) % senders);
}

bool buildInbox(const QString& appDir, const QByteArray& nick, int messages, int senders, QString* error) {
    voicemail::VoicemailStore store;
    if (!store.open(appDir, nick, error)) return false;
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
    for (int n = 1; n <= messages; ++n) {
        voicemail::InboxEntry e;
        e.n = n;
        e.sender = inboxSenderOf(n, senders);
        e.messageDate = start.addSecs(60LL * n);
        e.subject = "Message number " + QByteArray::number(n);
        e.lengthSeconds = 5 + n % 240;
        e.lowSize = 20000 + n;
        e.highSize = 80000 + n;
        const QByteArray day = e.messageDate.date().toString(QStringLiteral("yyyyMMdd")).toLatin1();
        e.lowFile = day + "/vmlo_" + QByteArray::number(n) + ".wav";
        e.highFile = day + "/vmhi_" + QByteArray::number(n) + ".wav";
        e.downloaded = e.messageDate.addSecs(3600);
        e.listenedTo = n % 3 == 0;
        if (!store.addInbox(e, error)) return false;
    }
    return true;
}

} // namespace korvex::bench
