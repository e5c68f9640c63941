/*
 * A Qt widget that lays out the administrator console as four tab pages over a separately held
 * AdminConsole. Every control is a public pointer that starts null, so other code can read and
 * fill the controls directly. Each private page builder returns one page as a QWidget. The group
 * and room colours are kept as plain ints beside the controls, and m_showing is a flag the window
 * keeps for itself.
 */
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QListWidget;

namespace korvex::session {
class ClientContext;
}

namespace korvex::admin {

class AdminConsole;
class AdvertisementStore;

// "Admins Pack": the console's four pages over AdminConsole, which knows what every button sends.
class AdminConsoleWindow : public QWidget {
    Q_OBJECT
public:
    explicit AdminConsoleWindow(session::ClientContext& ctx, QWidget* parent = nullptr);

    // Dereferences m_console without a check, so it relies on the constructor having set it.
    AdminConsole& console() { return *m_console; }
    void setAdvertisementStore(AdvertisementStore* store);
    // Shows the window: asks for the groups and the online count, selects "Users", focuses the name box.
    void showConsole();

    // The tab widget holding the four pages; showConsole selects its "Users" page.
    QTabWidget* pages = nullptr;
    // "Users"
    QLineEdit* nameEdit = nullptr;
    // The three "no" boxes and notAll are separate checkboxes; nothing here links them.
    QCheckBox *noText = nullptr, *noVideo = nullptr, *noVoice = nullptr, *notAll = nullptr;
    QComboBox *typeBox = nullptr, *dayBox = nullptr, *monthBox = nullptr, *yearBox = nullptr;
    QLabel *statusLabel = nullptr, *ipLabel = nullptr, *passwordLabel = nullptr, *groupLabel = nullptr,
           *roomLabel = nullptr, *macLabel = nullptr, *emailLabel = nullptr, *pcIdLabel = nullptr,
           *onlineLabel = nullptr, *userColourPanel = nullptr;
    QLineEdit *closeText = nullptr, *messageEdit = nullptr;
    // Three group and room combo pairs sit on the "Users" page with no shared model here; each
    // pair has to be filled on its own.
    QComboBox *groupBox = nullptr, *roomBox = nullptr, *groupBox2 = nullptr, *roomBox2 = nullptr,
              *groupBox3 = nullptr, *roomBox3 = nullptr, *codecList = nullptr;
    QCheckBox *noUserRooms = nullptr, *noPainting = nullptr;
    QLabel *groupColourPanel = nullptr, *roomColourPanel = nullptr;
    // "Black List"
    QTableWidget* blackTable = nullptr;
    QLineEdit *blackName = nullptr, *blackIp = nullptr, *blackMac = nullptr;
    // "Information"
    QListWidget* infoList = nullptr;
    QLineEdit* infoEdit = nullptr;
    // "Advertising"
    QLineEdit* urlEdit = nullptr;
    QPushButton *getUrlButton = nullptr, *sendPopupButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* usersPage();
    QWidget* blackListPage();
    QWidget* informationPage();
    QWidget* advertisingPage();
    void showValues();
    void takeValues();
    void onPageRequested(int page);
    // Takes the current colour as an int and returns an int colour, the same form as m_groupColour
    // and m_roomColour.
    int pickColour(int current);

    // A reference member: the ClientContext must outlive this window.
    session::ClientContext& m_ctx;
    AdminConsole* m_console;
    // Both colours start at 0 until a value is shown or picked.
    int m_groupColour = 0, m_roomColour = 0;
    bool m_showing = false;
};

} // namespace korvex::admin
