/*
 * Connects a client context's session signals to its logon window, registration dialog and main
 * window, so that connection, version, logon and registration events show up in whichever of them
 * exists. Shell::of makes at most one Shell per context by looking for a direct child first, and
 * the new Shell is parented to the context, which owns it. The windows are held by QPointer or set
 * from outside, so each handler checks for its window first and drops the signal when that window
 * is absent. The main window is made lazily by mainWindowFactory at the first logon.
 */
#include "shell/Shell.h"

#include "net/FramedConnection.h"
#include "session/ClientContext.h"
#include "shell/LogonWindow.h"
#include "shell/MessageBoxDialogs.h"
#include "shell/RegistrationDialog.h"

#include <QSystemTrayIcon>
#include <QWidget>

namespace korvex::shell {

using session::ClientContext;
using session::CommandConnection;

Shell& Shell::of(ClientContext& ctx) {
    // Only direct children are searched, so a Shell under a nested object never counts. The first
    // call creates the Shell and each later call returns that same object.
    if (auto* shell = ctx.findChild<Shell*>(QString(), Qt::FindDirectChildrenOnly)) return *shell;
    return *new Shell(ctx);
}

Shell::Shell(ClientContext& ctx) : QObject(&ctx), m_ctx(ctx) {
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // From here on, session dialogs go through the shell's message boxes.
    session::setDefaultDialogService(&messageBoxes());
    connect(&ctx.connection, &CommandConnection::lookingUp, this, [this] {
        if (logonWindow) logonWindow->setStatus("Lookup...");
    });
    connect(&ctx.connection, &CommandConnection::connecting, this, [this] {
        if (logonWindow) logonWindow->setStatus("Connecting...");
    });
    connect(&ctx.connection, &CommandConnection::disconnected, this, [this] { onDisconnected(); });
    connect(&ctx.connection.framed(), &net::FramedConnection::errorOccurred, this,
            [this](net::FramedConnection* link) {
                // After a logon, connection errors are left to the session. Before one, the logon
                // window shows "host:port" with the error text.
                if (m_ctx.state.loggedIn || !logonWindow) return;
                logonWindow->setUnreachable(link->host() + ':' + QString::number(link->port()),
                                            link->lastErrorString());
            });
    connect(&ctx, &ClientContext::versionAccepted, this, [this] {
        if (logonWindow) logonWindow->setReady();
    });
    connect(&ctx, &ClientContext::logonRefused, this, [this] {
        if (logonWindow) logonWindow->enableButtons();
    });
    connect(&ctx, &ClientContext::loggedOn, this, [this] { onLoggedOn(); });
    connect(&ctx, &ClientContext::logonFinished, this, [this] {
        if (registrationDialog) registrationDialog->close();
        if (logonWindow) logonWindow->closeAfterLogon();
    });
    connect(&ctx, &ClientContext::registrationAccepted, this, &Shell::onRegistrationAccepted);
    connect(&ctx, &ClientContext::registrationRefused, this, [this] {
        if (registrationDialog) registrationDialog->registrationRefused();
    });
    connect(&ctx, &ClientContext::presenceRestarted, this,
            [this](const QByteArray& listedName, const QByteArray& country, const QByteArray& colourText) {
                if (mainWindow) mainWindow->restartPresence(listedName, country, colourText);
            });
    connect(&ctx, &ClientContext::contactListChanged, this, [this] {
        if (mainWindow) mainWindow->repaintList();
    });
    connect(&ctx, &ClientContext::quitStarted, this, [this] {
        if (mainWindow) mainWindow->deactivateInfoPanel();
    });
}

Shell::~Shell() = default;

void Shell::onLoggedOn() {
    // The factory runs only while no main window exists. A null result leaves mainWindow null and
    // emits nothing, and the next logon tries again.
    if (!mainWindow && mainWindowFactory) {
        mainWindow = mainWindowFactory();
        if (mainWindow) emit mainWindowCreated();
    }
    if (!mainWindow) return;
    // Set again at each logon, since the account type can differ from one logon to the next.
    mainWindow->setAdminsPackVisible(m_ctx.state.accountType == session::AccountType::Administrator);
    QWidget* w = mainWindow->widget();
    w->setWindowTitle(session::fromAnsi(m_ctx.state.ownNick));
    w->show();
    // An automatic logon shows the window and at once puts it away, to the tray or minimised.
    if (m_ctx.state.autoLogonActive) putAway(w);
}

void Shell::putAway(QWidget* window) const {
    if (!window) return;
    // Hiding with no tray would leave no way back to the window, hence the minimise fallback.
    if (hasTray()) {
        window->hide();
        return;
    }
    window->showMinimized();
}

namespace {
void raiseWindow(QWidget* w) {
    // Clearing only the minimised bit keeps a maximised state while marking the window active;
    // show, raise and activate then bring it up.
    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    w->show();
    w->raise();
    w->activateWindow();
}
} // namespace

void Shell::bringToFront() const {
    if (QWidget* w = mainWidget())
        raiseWindow(w);
    else if (logonWindow)
        raiseWindow(logonWindow);
}

void Shell::onDisconnected() {
    // Before a logon the logon window waits for the connection again; after one the session reports the
    // loss itself.
    if (!m_ctx.state.loggedIn && logonWindow) logonWindow->setConnecting();
    // A registration sent on the lost connection gets no answer: let the user send it again.
    if (registrationDialog && registrationDialog->awaitingReply()) registrationDialog->registrationRefused();
}

void Shell::onRegistrationAccepted(const QByteArray& nick, const QByteArray& password) {
    // A dialog still waiting for its reply takes the acceptance. Otherwise the logon window
    // selects the new account together with its password.
    if (registrationDialog && registrationDialog->awaitingReply())
        registrationDialog->registrationAccepted(nick);
    else if (logonWindow)
        logonWindow->selectRegisteredAccount(nick, password);
}

} // namespace korvex::shell
