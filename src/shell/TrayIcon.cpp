/*
 * Runs the tray icon: its menu actions, its picture following the session's tray state, its
 * tooltip following the connection, and the session's alerts. The menu, the three corner alerts
 * and the notifier are made in the constructor; the menu and the alerts have no Qt parent and are
 * deleted in the destructor. Window actions go through the context's Shell, so they act on
 * whichever of the logon and main windows exists. Clicking an alert, whether a notification or a
 * corner alert, shows the windows and re-emits Shell::alertClicked.
 */
#include "shell/TrayIcon.h"

#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/DesktopAlert.h"
#include "shell/DesktopNotifier.h"
#include "shell/Icons.h"
#include "shell/LogonWindow.h"
#include "shell/Shell.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace korvex::shell {

using session::ClientContext;
using session::DialogKind;
using session::fromAnsi;
using session::kNotConnectedNotice;
using session::showMessage;
using session::TrayState;

TrayIcon::TrayIcon(ClientContext& ctx, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_shell(Shell::of(ctx)) {
    // Made without a parent, so the destructor deletes it.
    m_menu = new QMenu;
    connect(m_menu->addAction("&Show"), &QAction::triggered, this, [this] { showWindows(); });
    connect(m_menu->addAction("&Hide"), &QAction::triggered, this, [this] { hideWindows(); });
    connect(m_menu->addAction("File &Transfers..."), &QAction::triggered, this,
            [this] { showFileTransfers(); });
    m_menu->addSeparator();
    connect(m_menu->addAction("E&xit"), &QAction::triggered, this, [this] { closeWindow(); });
    m_icon = new QSystemTrayIcon(this);
    m_icon->setContextMenu(m_menu);
    m_icon->setToolTip("Korvex " + fromAnsi(ctx.settings.clientVersion));
    // Applied once here for the state the context already has; later changes arrive through
    // trayStateChanged.
    setState(ctx.tray);
    connect(&ctx, &ClientContext::trayStateChanged, this, &TrayIcon::setState);
    // The hint says when a logged-on session has lost its connection.
    connect(&ctx.state, &session::SessionState::sessionOnlineChanged, this, [this](bool online) {
        const QString hint = "Korvex " + fromAnsi(m_ctx.settings.clientVersion);
        m_icon->setToolTip(
            online || !m_ctx.state.loggedIn ? hint : hint + " - " + QString::fromLatin1(kNotConnectedNotice));
    });
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A single click (Trigger) or a double click shows the windows; a context click opens the
        // menu instead.
        if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger) onTrayClicked();
    });
    // With no tray the icon stays hidden, but the menu actions, alerts and slots still work when
    // called directly.
    if (QSystemTrayIcon::isSystemTrayAvailable()) m_icon->show();

    voicemailAlert = new DesktopAlert("Korvex", 15000);
    contactAlert = new DesktopAlert("Korvex", 10000);
    messageAlert = new DesktopAlert("Korvex", 10000);
    notifier = new DesktopNotifier(this);
    connect(&ctx, &ClientContext::alertRequested, this, &TrayIcon::showAlert);
    // Each corner alert's click reports its own kind and the text it holds at the moment of the
    // click.
    for (const auto& entry :
         {std::pair{voicemailAlert, kVoicemailAlert}, std::pair{contactAlert, kContactAlert},
          std::pair{messageAlert, kMessageAlert}}) {
        DesktopAlert* alert = entry.first;
        const int which = entry.second;
        connect(alert, &DesktopAlert::clicked, this,
                [this, alert, which] { alertClicked(which, alert->text()); });
    }
}

TrayIcon::~TrayIcon() {
    delete voicemailAlert;
    delete contactAlert;
    delete messageAlert;
    delete m_menu;
}

void TrayIcon::showAlert(int which, const QString& text) {
    // Any kind other than voicemail or contact falls to the message alert.
    DesktopAlert* alert = which == kVoicemailAlert ? voicemailAlert
                          : which == kContactAlert ? contactAlert
                                                   : messageAlert;
    // The display time comes from the chosen corner alert, and the last callback shows that corner
    // alert with the text.
    notifier->notify(
        "Korvex", text, alert->displayMs(), [this, which, text] { alertClicked(which, text); },
        [alert, text] { alert->execute(text); });
}

void TrayIcon::alertClicked(int which, const QString& text) {
    showWindows();
    emit m_shell.alertClicked(which, text);
}

void TrayIcon::setState(TrayState state) {
    if (!icons) return;
    m_icon->setIcon(state == TrayState::On           ? icons->onImage
                    : state == TrayState::Connecting ? icons->connectionImage
                                                     : icons->offImage);
}

void TrayIcon::showWindows() {
    // showNormal restores the main window from minimised or hidden. The logon window, if there is
    // one, is shown even when hidden to the tray.
    if (m_shell.mainWindow) {
        QWidget* w = m_shell.mainWindow->widget();
        w->showNormal();
        w->raise();
        w->activateWindow();
    }
    if (m_shell.logonWindow) m_shell.logonWindow->show();
}

void TrayIcon::onTrayClicked() {
    if (m_shell.mainWindow) {
        QWidget* w = m_shell.mainWindow->widget();
        w->showNormal();
        w->raise();
        w->activateWindow();
    }
    // Unlike showWindows, a tray click only raises a logon window that is already visible.
    if (m_shell.logonWindow && m_shell.logonWindow->isVisible()) {
        m_shell.logonWindow->raise();
        m_shell.logonWindow->activateWindow();
    }
}

void TrayIcon::hideWindows() {
    m_shell.putAway(m_shell.mainWidget());
    m_shell.putAway(m_shell.logonWindow);
    emit m_shell.fileTransfersWanted(false);
}

void TrayIcon::showFileTransfers() {
    // Does anything only while no logon window exists.
    if (!m_shell.logonWindow) emit m_shell.fileTransfersWanted(true);
}

void TrayIcon::closeWindow() {
    ClientContext* ctx = &m_ctx;
    // The context pointer is captured rather than this, and quit runs only on a yes.
    showMessage(DialogKind::Confirmation, "Are you sure you want to exit?", [ctx](bool yes) {
        if (yes) ctx->quit();
    });
}

} // namespace korvex::shell
