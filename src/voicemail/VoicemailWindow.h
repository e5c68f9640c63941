#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QPushButton;
class QTabWidget;
class QTableView;

namespace korvex::voicemail {

class ListenWindow;
struct ListenDetails;
class ServerListModel;
class StoreTableModel;
class VoicemailSession;

// "Voicemail": the messages waiting on the server, the inbox and the sent items, each page with its buttons.
// Made once and hidden when closed.
class VoicemailWindow : public QWidget {
    Q_OBJECT
public:
    explicit VoicemailWindow(VoicemailSession& session, QWidget* parent = nullptr);
    ~VoicemailWindow() override;

    // The store's tables changed (a download, a sent item, another logon).
    void reloadTables();
    // Selects inbox message n and listens to it (a message downloaded by a double click).
    void openInboxMessage(qint32 n);

    // ---- the pages' operations, as the buttons call them
    void downloadSelected(bool autoOpen);
    void deleteOnServer();
    void refreshList();
    void listenInbox();
    void deleteInbox();
    void listenSent();
    void deleteSent();

    QTabWidget* pages;
    QTableView* serverView;
    QTableView* inboxView;
    QTableView* sentView;
    QCheckBox* lowQualityBox;
    QPushButton* downloadButton;
    QPushButton* deleteServerButton;
    QPushButton* refreshButton;
    QPushButton* listenInboxButton;
    QPushButton* deleteInboxButton;
    QPushButton* listenSentButton;
    QPushButton* deleteSentButton;
    QPushButton* newButton;
    QPushButton* exitButton;

    ServerListModel* serverModel;
    StoreTableModel* inboxModel;
    StoreTableModel* sentModel;
    // Open listen windows by key: "N" of an inbox message, "s" + record number of a sent item.
    QHash<QString, QPointer<ListenWindow>> listenWindows;

private:
    QWidget* makePage(const QString& explanation, QTableView* view, const QList<QWidget*>& buttons,
                      QWidget* extra = nullptr);
    // The current row first, then every selected row (as the pages have always handled selections).
    QList<int> currentThenSelected(QTableView* view) const;
    bool openListenWindow(const QString& key, const ListenDetails& details);

    VoicemailSession& m_session;
};

} // namespace korvex::voicemail
