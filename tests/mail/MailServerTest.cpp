/*
 * Runs the mail manager and its windows against a real test mail server, and is skipped when
 * MailServer::available finds none. Users are created and seeded through the MailServer helper.
 * Each manager made by managerFor is owned by the fixture, so it outlives the windows built on it.
 * Tests follow each receive, read or remove with waitIdle, then inspect the inbox model, the
 * status text, the read message text and the recorded dialogs. In the model, column 0 holds the
 * sender, 1 the subject, 2 the date and 3 the size.
 */
#include "MailTestSupport.h"

#include "mail/ComposeWindow.h"
#include "mail/MailManagerWindow.h"
#include "mail/MailMessage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace korvex::mail::test {
namespace {

class MailServerTest : public DialogsFixture {
protected:
    void SetUp() override {
        DialogsFixture::SetUp();
        if (!MailServer::available(server)) GTEST_SKIP() << "no test mail server (scripts/with-test-services)";
    }
    MailManager* managerFor(const QByteArray& login, const QByteArray& password = "secret1") {
        const MailAccount a = server.account(login, password);
        // The account is captured by value, so every call of the function returns the same login
        // and password.
        auto* m = new MailManager([a] { return a; });
        // Kept in owned so the manager is destroyed with the fixture, after the test's local
        // windows are gone.
        owned.emplace_back(m);
        return m;
    }
    MailServer server;
    std::vector<std::unique_ptr<MailManager>> owned;
};

QByteArray crlf(QByteArray text) {
    // Converts to LF first and then to CR LF, so text that already holds CR LF does not end up
    // with CR CR LF.
    return text.replace("\r\n", "\n").replace("\n", "\r\n");
}

// A plain message padded to exactly the given size in bytes, as POP3 counts it (CR LF line ends).
QByteArray sized(qint64 size, const QByteArray& subject) {
    QByteArray m = crlf("From: Pad <pad@example.org>\nSubject: " + subject +
                        "\nDate: Tue, 01 Dec 2026 10:20:30 +0000\n\n");
    while (m.size() + 72 < size) m += QByteArray(70, 'x') + "\r\n";
    m += QByteArray(size - m.size() - 2, 'y') + "\r\n";
    return m;
}

// One table row: the raw message; the sender, subject and size the columns must show; a date
// prefix checked only when not empty; and texts the read message must contain. A sender of "?"
// skips the sender check.
struct Seeded {
    const char* name;
    QByteArray message;
    QString from, subject, size, date;
    QStringList inBody; // texts the read message shows
};

TEST_F(MailServerTest, SeededMessagesAreListedAndReadDecoded) {
    const QByteArray bigBody = QByteArray(5 * 1024 * 1024, 'z');
    // Sizes show as whole units of 1024 bytes, rounded down. 2048 gives 2Kb, 1000 gives 0Kb, and
    // the 5 MB body with its short header gives 5120Kb.
    const std::vector<Seeded> table = {
        {"2048 bytes", sized(2048, "two"), "Pad <pad@example.org>", "two", "2Kb", "01/12/2026", {"xxxx"}},
        {"1000 bytes", sized(1000, "zero"), "Pad <pad@example.org>", "zero", "0Kb", "01/12/2026", {"yyy"}},
        {"utf-8 words",
         crlf("From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@example.org>\n"
              "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=\nMIME-Version: 1.0\n"
              "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\nSch\xc3\xb6n\n"),
         QString::fromUtf8("J\xc3\xbcrgen M\xc3\xbcller <jm@example.org>"),
         QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln"), "0Kb", "", {QString::fromUtf8("Sch\xc3\xb6n")}},
        {"latin-1 words",
         crlf("From: =?ISO-8859-1?Q?Andr=E9?= <andre@example.org>\nSubject: =?ISO-8859-1?Q?Caf=E9_cr=E8me?=\n"
              "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n"
              "Content-Transfer-Encoding: 8bit\n\nd\xe9j\xe0 vu\n"),
         QString::fromUtf8("Andr\xc3\xa9 <andre@example.org>"), QString::fromUtf8("Caf\xc3\xa9 cr\xc3\xa8me"), "0Kb",
         "", {QString::fromUtf8("d\xc3\xa9j\xc3\xa0 vu")}},
        {"attachment",
         crlf("From: a@example.org\nSubject: report\nMIME-Version: 1.0\n"
              "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\nContent-Type: text/plain\n\nsee attached\n"
              "--b1\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"report.pdf\"\n"
              "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--b1--\n"),
         "a@example.org", "report", "0Kb", "", {"see attached", "Attachments: report.pdf"}},
        {"html only",
         crlf("From: h@example.org\nSubject: html\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n"
              "<html><head><style>p{}</style></head><body><p>Hello <b>there</b> &amp; bye</p></body></html>\n"),
         "h@example.org", "html", "0Kb", "", {"Hello there & bye"}},
        {"malformed header", crlf("From: <<<@@@\nSubject\nDate: yesterday\nX: \x01\x02\n\nstill a body\n"), "?", "",
         "0Kb", "", {"still a body"}},
        {"5 MB", crlf("From: big@example.org\nSubject: big\n\n") + bigBody + "\r\n", "big@example.org", "big",
         "5120Kb", "", {QString(40, 'z')}},
    };
    const QByteArray login = server.addUser("seeded");
    for (const Seeded& s : table) server.seed(login, s.message);
    MailManager& m = *managerFor(login);
    m.receive();
    ASSERT_TRUE(waitIdle(m));
    ASSERT_EQ(m.inbox->rowCount(), int(table.size())) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(m.status(), QString("Total Messages %1").arg(table.size()));
    // Maildir lists in delivery order; the rows are matched by subject to stay independent of it.
    for (const Seeded& s : table) {
        SCOPED_TRACE(s.name);
        int row = -1;
        for (int r = 0; r < m.inbox->rowCount(); ++r)
            if (m.inbox->at(r).subject == s.subject && (row < 0 || s.subject.isEmpty())) row = r;
        ASSERT_GE(row, 0);
        if (s.from != "?") {
            EXPECT_EQ(m.inbox->index(row, 0).data().toString(), s.from);
        }
        EXPECT_EQ(m.inbox->index(row, 3).data().toString(), s.size);
        if (!s.date.isEmpty()) {
            EXPECT_TRUE(m.inbox->index(row, 2).data().toString().startsWith(s.date));
        }
        // read fetches the message, and its text is checked only after waitIdle.
        m.read(row);
        ASSERT_TRUE(waitIdle(m));
        for (const QString& t : s.inBody) EXPECT_TRUE(m.messageText().contains(t)) << m.messageText().left(300).toStdString();
    }
    // No message, not even the malformed one, may raise a dialog.
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('|').toStdString();
}

TEST_F(MailServerTest, ComposedMailIsListedReadAnsweredAndDeleted) {
    const QByteArray alice = server.addUser("alice"), bobby = server.addUser("bobby"),
                     carol = server.addUser("carol");
    MailManager& am = *managerFor(alice);
    MailManager& bm = *managerFor(bobby);
    MailManager& cm = *managerFor(carol);
    const QString subject = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x94 caf\xc3\xa9");

    MailManagerWindow aliceWindow(am, nullptr);
    aliceWindow.compose(false);
    auto* compose = aliceWindow.findChild<ComposeWindow*>();
    ASSERT_NE(compose, nullptr);
    EXPECT_EQ(compose->windowTitle(), "Create e-mail message...");
    compose->toEdit->setText(QString::fromLatin1(bobby));
    compose->ccEdit->setText(QString::fromLatin1(carol));
    compose->subjectEdit->setText(subject);
    compose->textEdit->setPlainText(QString::fromUtf8("Hello Bobby,\nsee you at the caf\xc3\xa9.\n"));
    // QPointer becomes null when the compose window is deleted, which is how the test sees it
    // close after sending.
    QPointer<ComposeWindow> watch(compose);
    compose->sendButton->click();
    ASSERT_TRUE(waitIdle(am));
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(waitUntil([&] { return watch.isNull(); })) << "the compose window closes once sent";

    MailManagerWindow bobbyWindow(bm, nullptr);
    bm.receive();
    ASSERT_TRUE(waitIdle(bm));
    ASSERT_EQ(bm.inbox->rowCount(), 1) << dialogs.texts().join('|').toStdString() << bm.status().toStdString()
                                       << bobby.toStdString();
    EXPECT_EQ(bm.status(), "Total Messages 1");
    EXPECT_EQ(bm.inbox->at(0).fromAddress, QString::fromLatin1(alice));
    EXPECT_EQ(bm.inbox->index(0, 1).data().toString(), subject);
    EXPECT_EQ(bm.inbox->index(0, 2).data().toString().size(), 19); // dd/mm/yyyy hh:mm:ss
    EXPECT_EQ(bm.inbox->index(0, 3).data().toString(), "0Kb");
    EXPECT_EQ(bobbyWindow.statusLabel->text(), "Total Messages 1");

    // Reply before anything was read writes to nobody.
    bobbyWindow.compose(true);
    // With no message read yet, the reply window opens with an empty recipient.
    auto* early = bobbyWindow.findChild<ComposeWindow*>();
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(early->toEdit->text().isEmpty());
    early->close();

    bm.read(0);
    ASSERT_TRUE(waitIdle(bm));
    EXPECT_TRUE(bm.messageText().contains("see you at the caf")) << bm.messageText().toStdString();
    // The shown text also contains the copy recipient's address, so header lines are part of it.
    EXPECT_TRUE(bm.messageText().contains(QString::fromLatin1(carol)));
    EXPECT_EQ(bobbyWindow.messageView->toPlainText(), bm.messageText());
    // The reply address is the sender of the message just read, which the reply window below fills
    // in.
    EXPECT_EQ(bm.replyAddress(), QString::fromLatin1(alice));

    // Reading left it on the server.
    bm.receive();
    ASSERT_TRUE(waitIdle(bm));
    EXPECT_EQ(bm.inbox->rowCount(), 1);

    cm.receive();
    ASSERT_TRUE(waitIdle(cm));
    // The Cc field made the server deliver a copy to the third account.
    EXPECT_EQ(cm.inbox->rowCount(), 1) << "the CC recipient has it too";

    bobbyWindow.compose(true);
    auto* reply = bobbyWindow.findChild<ComposeWindow*>();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->windowTitle(), "Reply to e-mail message...");
    EXPECT_EQ(reply->toEdit->text(), QString::fromLatin1(alice));
    reply->subjectEdit->setText("Re: hello");
    reply->textEdit->setPlainText("Thanks!");
    reply->sendButton->click();
    ASSERT_TRUE(waitIdle(bm));
    am.receive();
    ASSERT_TRUE(waitIdle(am));
    ASSERT_EQ(am.inbox->rowCount(), 1);
    EXPECT_EQ(am.inbox->at(0).subject, "Re: hello");

    dialogs.shown.clear();
    // remove asks before deleting. The question is the only dialog recorded, and afterwards the
    // row is gone and the status says the box is empty.
    bm.remove({0});
    ASSERT_TRUE(waitIdle(bm));
    EXPECT_EQ(dialogs.texts(), QStringList{"Are you sure you want to Delete the selected message?"});
    EXPECT_EQ(bm.inbox->rowCount(), 0);
    EXPECT_EQ(bm.status(), "No new messages on server");
}

TEST_F(MailServerTest, DeletionFindsTheMessageByItsIdentityAfterAnotherClientDeleted) {
    const QByteArray login = server.addUser("shared");
    for (const char* s : {"first", "second", "third"})
        server.seed(login, crlf(QByteArray("From: x@example.org\nSubject: ") + s + "\n\nbody\n"));
    MailManager& m = *managerFor(login);
    m.receive();
    ASSERT_TRUE(waitIdle(m));
    ASSERT_EQ(m.inbox->rowCount(), 3);
    int third = -1, first = -1;
    for (int r = 0; r < 3; ++r) {
        if (m.inbox->at(r).subject == "third") third = r;
        if (m.inbox->at(r).subject == "first") first = r;
    }
    ASSERT_GE(third, 0);
    ASSERT_GE(first, 0);
    {
        // Another client deletes "first" meanwhile: "third" now has another number.
        std::atomic_bool cancel{false};
        // A separate POP3 session stands for the other client; its cancel flag is never set.
        Pop3Session other(server.account(login), &cancel);
        QList<Pop3Session::Entry> entries;
        ASSERT_TRUE(other.list(entries));
        // The manager's listed number for "first" is deleted here, and once close ends this
        // session, later messages move down by one.
        ASSERT_TRUE(other.dele(m.inbox->at(first).number));
        other.close();
    }
    // The manager still holds the old number for "third". Only "second" is left afterwards, which
    // shows removal found the message by identity rather than by that number.
    m.remove({third});
    ASSERT_TRUE(waitIdle(m));
    ASSERT_EQ(m.inbox->rowCount(), 1);
    EXPECT_EQ(m.inbox->at(0).subject, "second");
}

TEST_F(MailServerTest, WrongPasswordAndEmptyBoxAndNoSelection) {
    const QByteArray login = server.addUser("lonely");
    MailManager& wrong = *managerFor(login, "not-it");
    wrong.receive();
    ASSERT_TRUE(waitIdle(wrong));
    EXPECT_EQ(dialogs.texts(),
              QStringList{"Could not connect to pop server, please check your connection details"});

    dialogs.shown.clear();
    MailManager& m = *managerFor(login);
    m.receive();
    ASSERT_TRUE(waitIdle(m));
    EXPECT_EQ(m.status(), "No new messages on server");
    m.read(0);
    m.remove({});
    // read on an empty box shows "No Messages", and remove with nothing selected asks for a
    // selection, in that order.
    EXPECT_EQ(dialogs.texts(), (QStringList{"No Messages", " Please select messages to delete"}));
}

} // namespace
} // namespace korvex::mail::test
