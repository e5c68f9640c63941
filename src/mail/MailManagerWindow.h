#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QAbstractItemModel;

namespace korvex::mail {

class MailManager;

// "e-mail Manager <address>": the pages "Inbox" and "Sent Items" over the manager; closing only hides it.
class MailManagerWindow : public QWidget {
    Q_OBJECT
public:
    // sentItems: the user's sent voicemail, shown read-only (may be null).
    MailManagerWindow(MailManager& manager, QAbstractItemModel* sentItems, QWidget* parent = nullptr);
    void setAddress(const QString& address);
    // Opens a compose window (reply: "To :" preset to the reply address).
    void compose(bool reply);

    QTabWidget* tabs;
    QTableView* inboxView;
    QTableView* sentView;
    QPlainTextEdit* messageView;
    QPushButton *receiveButton, *readButton, *deleteButton, *replyButton, *selectAllButton, *clearButton;
    QPushButton *sentDeleteButton, *sentSelectAllButton, *sentClearButton;
    QPushButton *newButton, *exitButton, *cancelButton;
    QLabel* statusLabel;

private:
    QList<int> selectedRows() const;
    void updateButtons();
    MailManager& m_manager;
};

} // namespace korvex::mail
