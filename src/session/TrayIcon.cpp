/*
 * Puts the program in the system tray: an icon whose picture follows the tray state, a context
 * menu for show, hide, file transfers and exit, and two desktop alerts. The constructor wires all
 * of it to the shared TDM object's signals. TrayStateChanged changes the picture,
 * SessionOnlineChanged changes the tooltip, and AlertRequested pops up an alert. The menu handlers
 * act on the main and first windows held by TDM, and check each for null first. The menu and both
 * alerts have no Qt parent, so the destructor deletes them; the icon is a child of this object.
 */
#include "session/TrayIcon.h"

#include "session/DesktopAlert.h"
#include "session/Dialogs.h"
#include "session/TFirstForm.h"
#include "session/TResForm.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace korvex::session {

TrayIcon::TrayIcon(TDM& dm, QObject* parent) : QObject(parent), m_dm(dm) {
    // QMenu is a widget and this object is a plain QObject, so the menu gets no parent and the
    // destructor deletes it.
    m_menu = new QMenu;
    connect(m_menu->addAction("Show"), &QAction::triggered, this, [this] { Show1Click(); });
    connect(m_menu->addAction("Hide"), &QAction::triggered, this, [this] { Hide1Click(); });
    connect(m_menu->addAction("File Transfers..."), &QAction::triggered, this,
            [this] { FileTransfers1Click(); });
    m_menu->addSeparator();
    connect(m_menu->addAction("Exit"), &QAction::triggered, this, [this] { Close1Click(); });
    m_icon = new QSystemTrayIcon(this);
    m_icon->setContextMenu(m_menu);
    m_icon->setToolTip("Korvex " + FromAnsi(dm.ClientVersion));
    // Sets the picture from the current state at once, before any change signal arrives.
    SetState(dm.Tray);
    connect(&dm, &TDM::TrayStateChanged, this, &TrayIcon::SetState);
    // The hint says when a logged-on session has lost its connection.
    connect(&dm, &TDM::SessionOnlineChanged, this, [this](bool online) {
        const QString hint = "Korvex " + FromAnsi(m_dm.ClientVersion);
        // The "not connected" suffix appears only when the session is offline while LoggedIn is
        // set. Before logon, or while online, the hint is the plain version text.
        m_icon->setToolTip(online || !m_dm.LoggedIn ? hint
                                                    : hint + " - " + QString::fromLatin1(NotConnectedNotice));
    });
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A single click (Trigger) and a double click both bring the windows up; the context menu
        // request is left to Qt.
        if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger) TrayIconOldClick();
    });
    // Without a system tray the icon stays hidden, but the alerts are still created below.
    if (QSystemTrayIcon::isSystemTrayAvailable()) m_icon->show();

    // Alert 1 stays 15 seconds and alert 2 stays 10. AlertRequested uses alert 1 only for which ==
    // 1 and alert 2 for every other value.
    JvDesktopAlert1 = new DesktopAlert("Korvex", 15000);
    JvDesktopAlert2 = new DesktopAlert("Korvex", 10000);
    connect(&dm, &TDM::AlertRequested, this, [this](int which, const QString& text) {
        (which == 1 ? JvDesktopAlert1 : JvDesktopAlert2)->Execute(text);
    });
    // Only a click on the shorter alert brings the windows up.
    connect(JvDesktopAlert2, &DesktopAlert::Clicked, this, [this] { Show1Click(); });
}

TrayIcon::~TrayIcon() {
    delete JvDesktopAlert1;
    delete JvDesktopAlert2;
    delete m_menu;
}

void TrayIcon::SetState(TrayState state) {
    // Without the resource form there are no pictures, so the call does nothing; the constructor's
    // first call may be one of these.
    if (!ResForm) return;
    m_icon->setIcon(state == TrayState::On           ? ResForm->OnImage
                    : state == TrayState::Connecting ? ResForm->ConImage
                                                     : ResForm->OffImage);
}

void TrayIcon::Show1Click() {
    if (m_dm.MainForm) {
        QWidget* w = m_dm.MainForm->Widget();
        w->showNormal();
        w->raise();
        w->activateWindow();
    }
    // Unlike the tray click below, this shows the first form even when it is hidden.
    if (m_dm.FirstForm) m_dm.FirstForm->show();
}

void TrayIcon::TrayIconOldClick() {
    if (m_dm.MainForm) {
        QWidget* w = m_dm.MainForm->Widget();
        w->showNormal();
        w->raise();
        w->activateWindow();
    }
    // A tray click only raises the first form if it is already visible; it never reopens it.
    if (m_dm.FirstForm && m_dm.FirstForm->isVisible()) {
        m_dm.FirstForm->raise();
        m_dm.FirstForm->activateWindow();
    }
}

void TrayIcon::Hide1Click() {
    if (m_dm.MainForm) m_dm.MainForm->Widget()->hide();
    if (m_dm.FirstForm) m_dm.FirstForm->hide();
    // Hides the file transfer view too, when the callback is set.
    if (m_dm.ShowFileTransfers) m_dm.ShowFileTransfers(false);
}

void TrayIcon::FileTransfers1Click() {
    // Opens the transfers only while there is no FirstForm.
    if (!m_dm.FirstForm && m_dm.ShowFileTransfers) m_dm.ShowFileTransfers(true);
}

void TrayIcon::Close1Click() {
    // The answer callback captures the TDM pointer, not this, so it does not depend on this object
    // when the user answers.
    TDM* dm = &m_dm;
    ShowMessage(DialogKind::Confirmation, "Are you sure you want to exit?", [dm](bool yes) {
        if (yes) dm->Quit();
    });
}

} // namespace korvex::session
