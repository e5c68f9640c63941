/*
 * Builds a modal dialog with To, CC and Subject fields, a body and a status line, and hands the
 * message to the MailManager. The label shows each sendStatus text the manager emits. The send
 * button stays disabled while a send runs and comes back only if the send fails; a successful send
 * accepts the dialog, which then deletes itself.
 */
#include "mail/ComposeWindow.h"

#include "mail/MailManager.h"
#include "session/Dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvex::mail {

ComposeWindow::ComposeWindow(MailManager& manager, const QString& to, bool reply, QWidget* parent)
    : QDialog(parent), m_manager(manager) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle(reply ? "Reply to e-mail message..." : "Create e-mail message...");
    toEdit = new QLineEdit(to);
    ccEdit = new QLineEdit;
    subjectEdit = new QLineEdit;
    textEdit = new QPlainTextEdit;
    statusLabel = new QLabel;
    sendButton = new QPushButton("send e-mail");
    exitButton = new QPushButton("Exit");
    auto* form = new QFormLayout;
    form->addRow("To :", toEdit);
    form->addRow("CC :", ccEdit);
    form->addRow("Subject :", subjectEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(statusLabel, 1);
    buttons->addWidget(sendButton);
    buttons->addWidget(exitButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(textEdit, 1);
    layout->addLayout(buttons);
    resize(560, 420);
    connect(sendButton, &QPushButton::clicked, this, &ComposeWindow::sendMail);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
    // The connection is tied to the label, so it ends when the dialog is deleted.
    connect(&manager, &MailManager::sendStatus, statusLabel, &QLabel::setText);
}

void ComposeWindow::sendMail() {
    // The manager sends one message at a time; a click while any send is running does nothing.
    if (m_manager.sending()) return;
    sendButton->setEnabled(false);
    OutgoingMail mail;
    mail.to = toEdit->text();
    mail.cc = ccEdit->text();
    mail.subject = subjectEdit->text();
    mail.body = textEdit->toPlainText();
    // The dialog can be closed and deleted while the send runs. The QPointer is then null, and the
    // callback does nothing.
    QPointer<ComposeWindow> self(this);
    m_manager.send(mail, [self](bool sent) {
        if (!self) return;
        if (sent)
            self->accept();
        else
            self->sendButton->setEnabled(true);
    });
}

} // namespace korvex::mail
