#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace korvex::mail {

class MailManager;

// "Create e-mail message..." / "Reply to e-mail message...": one message, sent over SMTP by the manager.
// Modal over the manager window; deletes itself when closed.
class ComposeWindow : public QDialog {
    Q_OBJECT
public:
    ComposeWindow(MailManager& manager, const QString& to, bool reply, QWidget* parent = nullptr);
    QLineEdit *toEdit, *ccEdit, *subjectEdit;
    QPlainTextEdit* textEdit;
    QLabel* statusLabel;
    QPushButton *sendButton, *exitButton;
    void sendMail();

private:
    MailManager& m_manager;
};

} // namespace korvex::mail
