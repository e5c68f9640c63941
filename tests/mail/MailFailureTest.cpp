/*
 * Checks how the mail manager behaves when its servers fail: nothing listening, a POP3 server that
 * cuts the connection partway through listing, and a send with no usable recipient. It also makes
 * one round trip of building and parsing a message. Failures are observed through the dialog texts
 * the fixture records, and through the inbox rows and busy state the manager leaves behind. Each
 * MailManager takes a function that returns the account, built here by local() for a loopback
 * host.
 */
#include "MailTestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace korvex::mail::test {
namespace {

// A POP3 server that lists three messages; cut == 2 drops the connection instead of answering the second header,
// cut == 3 right after answering it in full (a client that quietly connects again would then list the third
// one from another session).
class CuttingPop3 : public QObject {
public:
    explicit CuttingPop3(int cut) {
        server.listen(QHostAddress::LocalHost);
        // Each new connection gets its own handlers and greeting, so a client that reconnects is
        // served again from the start.
        connect(&server, &QTcpServer::newConnection, this, [this, cut] {
            QTcpSocket* s = server.nextPendingConnection();
            s->write("+OK ready\r\n");
            // Commands are answered line by line as they arrive; any command not named below, such
            // as USER, PASS or QUIT, gets a bare +OK.
            connect(s, &QTcpSocket::readyRead, s, [s, cut] {
                while (s->canReadLine()) {
                    const QByteArray line = s->readLine().trimmed().toUpper();
                    if (line.startsWith("CAPA")) {
                        s->write("+OK\r\nUSER\r\nTOP\r\nUIDL\r\n.\r\n");
                    } else if (line.startsWith("LIST")) {
                        s->write("+OK\r\n1 100\r\n2 100\r\n3 100\r\n.\r\n");
                    } else if (line.startsWith("UIDL")) {
                        s->write("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n");
                    } else if (line.startsWith("TOP ")) {
                        // Only the one digit after "TOP " is read as the message number, which
                        // covers messages 1 to 3.
                        const int n = line.mid(4, 1).toInt();
                        if (n == 2 && cut == 2) {
                            // abort drops the connection at once, before any answer to the second
                            // header is written.
                            s->abort();
                            return;
                        }
                        s->write("+OK\r\nFrom: a@example.org\r\nSubject: m" + QByteArray::number(n) + "\r\n\r\n.\r\n");
                        if (n == 2 && cut == 3) {
                            // flush pushes the complete second header out before hanging up, so
                            // the client receives it in full.
                            s->flush();
                            s->disconnectFromHost();
                            return;
                        }
                    } else {
                        s->write("+OK\r\n");
                    }
                }
            });
        });
    }
    QTcpServer server;
};

// Both protocols use the same host. CuttingPop3 answers +OK to any login, so the login and
// password only need to be present.
MailAccount local(int pop3, int smtp) {
    MailAccount a;
    a.host = "127.0.0.1";
    a.pop3Port = pop3;
    a.smtpPort = smtp;
    a.login = "nobody@example.org";
    a.password = "x";
    return a;
}

// A port nothing listens on: one that was just free.
int closedPort() {
    // The system picks a free port. The server stops listening when it goes out of scope at
    // return, which leaves that port closed.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

using MailFailureTest = DialogsFixture;

TEST_F(MailFailureTest, ServerDownGivesTheConnectMessagesAndNoRows) {
    const int port = closedPort();
    // Both ports point at the closed port, so receive and send each fail to connect.
    MailManager m([port] { return local(port, port); });
    m.receive();
    ASSERT_TRUE(waitIdle(m));
    EXPECT_EQ(dialogs.texts(),
              QStringList{"Could not connect to pop server, please check your connection details"});
    EXPECT_EQ(m.inbox->rowCount(), 0);

    dialogs.shown.clear();
    bool result = true;
    OutgoingMail mail;
    mail.to = "bobby@example.org";
    // result starts as true, so the check shows that the callback really reported false.
    m.send(mail, [&](bool sent) { result = sent; });
    ASSERT_TRUE(waitIdle(m));
    EXPECT_FALSE(result);
    EXPECT_EQ(dialogs.texts(), QStringList{"Could not send message"});
}

TEST_F(MailFailureTest, ConnectionCutWhileListingKeepsWhatCameAndSaysSo) {
    struct Case {
        int cut;
        QStringList rows;
    };
    // With cut 2 only the first header arrives; with cut 3 two arrive before the hang-up. In both
    // cases the rows already received stay listed and the connect message is still shown.
    for (const Case& c : {Case{2, {"m1"}}, Case{3, {"m1", "m2"}}}) {
        SCOPED_TRACE(c.cut);
        dialogs.shown.clear();
        CuttingPop3 pop(c.cut);
        const int port = pop.server.serverPort();
        MailManager m([port] { return local(port, port); });
        m.receive();
        ASSERT_TRUE(waitIdle(m));
        EXPECT_EQ(dialogs.texts(),
                  QStringList{"Could not connect to pop server, please check your connection details"});
        QStringList rows;
        for (int r = 0; r < m.inbox->rowCount(); ++r) rows << m.inbox->at(r).subject;
        EXPECT_EQ(rows, c.rows);
        // busy must return to false after a failure as well.
        EXPECT_FALSE(m.busy());
    }
}

TEST_F(MailFailureTest, MailWithoutRecipientsIsNotSent) {
    const int port = closedPort();
    MailManager m([port] { return local(port, port); });
    bool result = true;
    OutgoingMail mail;
    // Neither the blank part before the comma nor "not an address" yields a recipient, so send
    // reports false with the usual send-failure message.
    mail.to = "  , not an address";
    m.send(mail, [&](bool sent) { result = sent; });
    ASSERT_TRUE(waitIdle(m));
    EXPECT_FALSE(result);
    EXPECT_EQ(dialogs.texts(), QStringList{"Could not send message"});
}

TEST(MailMessageTest, BuiltMailCarriesEncodedSubjectUtf8BodyAndIdentity) {
    OutgoingMail mail;
    mail.from = "alice@korvex.test";
    mail.to = "Bob <bobby@korvex.test>";
    mail.cc = "carol@korvex.test";
    mail.subject = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e");
    mail.body = QString::fromUtf8("caf\xc3\xa9\n");
    const QByteArray raw = buildMail(mail, QDateTime(QDate(2026, 12, 1), QTime(10, 0)));
    // The subject's non-ASCII bytes must not appear raw in the built message.
    EXPECT_FALSE(raw.contains("Gr\xc3\xbc")) << "the subject travels as encoded words";
    EXPECT_TRUE(raw.contains("Message-Id: <") || raw.contains("Message-ID: <"));
    EXPECT_TRUE(raw.contains("Date: "));
    EXPECT_TRUE(raw.toLower().contains("charset=utf-8")) << raw.toStdString();
    // Any LF LF pair would mean a line not ended with CR LF, because even the blank line after the
    // headers must be CR LF CR LF.
    EXPECT_FALSE(raw.contains("\n\n")) << "every line ends in CR LF";
    // Parsing the built bytes must give back the same subject, sender address and body.
    const MailContent back = parseMail(raw);
    EXPECT_EQ(back.subject, mail.subject);
    EXPECT_EQ(back.fromAddress, "alice@korvex.test");
    EXPECT_EQ(back.body, mail.body);
    // The display-name form yields only its address, and the comma-joined list splits into both
    // recipients.
    EXPECT_EQ(parseAddressList(mail.to + ", " + mail.cc),
              (QList<QByteArray>{"bobby@korvex.test", "carol@korvex.test"}));
}

} // namespace
} // namespace korvex::mail::test
