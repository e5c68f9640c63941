#pragma once

#include "mail/MailManager.h"
#include "mail/MailTransport.h"
#include "session/Dialogs.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <gtest/gtest.h>

namespace korvex::mail::test {

// The private mail server of the test run (scripts/services/mail.sh), or a skip.
struct MailServer {
    int pop3Port = 0, smtpPort = 0;
    QByteArray domain;
    QString users, root;
    static bool available(MailServer& out);
    // A new mailbox (password "secret1") under a name no other test uses; returns the login name@domain.
    QByteArray addUser(const QByteArray& stem) const;
    MailAccount account(const QByteArray& login, const QByteArray& password = "secret1") const;
    // Writes a message file into the maildir's "new" folder, as a delivery would.
    void seed(const QByteArray& login, const QByteArray& message) const;
};

// Runs the event loop until done() or 60 s (a real server on a loaded machine); false on the time-out.
bool waitUntil(const std::function<bool()>& done);
// Runs the manager's action(s) to the end, including the list read again after a deletion.
bool waitIdle(MailManager& m);

class DialogsFixture : public ::testing::Test {
protected:
    void SetUp() override { session::installDialogService(&dialogs); }
    void TearDown() override { session::installDialogService(nullptr); }
    session::ScriptedDialogs dialogs;
};

} // namespace korvex::mail::test
