/*
 * Sends notices to the desktop notification service over D-Bus and runs the caller's click handler
 * when a notice is clicked. watch checks whether the service is registered or can be activated,
 * keeps m_available current through a service watcher, and subscribes to the service's
 * ActionInvoked and NotificationClosed signals. useBus drops those subscriptions before it
 * switches buses. notify runs the fallback at once when the service is unavailable; otherwise it
 * calls Notify asynchronously and, on the reply, files onClick under the id the service returned.
 * The two slots take that entry out of m_clicks again, so each id holds one handler until its
 * notice is clicked or closed.
 */
#include "shell/DesktopNotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace korvex::shell {

namespace {
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The action a click on the notice's body invokes.
constexpr const char* kDefaultAction = "default";
} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent), m_bus(QDBusConnection::sessionBus()) {
    watch();
}

void DesktopNotifier::useBus(const QDBusConnection& bus) {
    // The subscriptions belong to the current bus and must be dropped before m_bus changes, or
    // that bus would go on delivering to this object.
    m_bus.disconnect(kService, kPath, kInterface, "ActionInvoked", this,
                     SLOT(onActionInvoked(uint, QString)));
    m_bus.disconnect(kService, kPath, kInterface, "NotificationClosed", this,
                     SLOT(onNotificationClosed(uint, uint)));
    // The stored ids were given by the service on the old bus and mean nothing on the new one.
    m_clicks.clear();
    m_bus = bus;
    watch();
}

void DesktopNotifier::watch() {
    // watch runs again from useBus, so the old watcher goes first and only one stays.
    delete m_watcher;
    m_watcher = nullptr;
    m_available = false;
    // Without a bus the notifier stays unavailable and subscribes to nothing, so each notify runs
    // its fallback.
    if (!m_bus.isConnected()) return;
    QDBusConnectionInterface* daemon = m_bus.interface();
    if (daemon) {
        // These are synchronous calls to the bus daemon. An activatable service counts as
        // available even though it is not running yet.
        m_available = daemon->isServiceRegistered(kService).value() ||
                      daemon->activatableServiceNames().value().contains(kService);
    }
    auto* watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // A service that goes away may still be started again by the bus.
                const QDBusConnectionInterface* d = m_bus.interface();
                m_available =
                    !newOwner.isEmpty() || (d && d->activatableServiceNames().value().contains(kService));
            });
    m_watcher = watcher;
    m_bus.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, "NotificationClosed", this,
                  SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifier::notify(const QString& summary, const QString& body, int timeoutMs,
                             std::function<void()> onClick, std::function<void()> fallback) {
    if (!m_available) {
        if (fallback) fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    QVariantMap hints;
    hints.insert("desktop-entry", QStringLiteral("chat.korvex.Korvex")); // the installed menu entry
    hints.insert("urgency", QVariant::fromValue(uchar(1))); // normal
    // The body may be read as markup by the service: our texts are plain.
    call << QStringLiteral("Korvex") << uint(0) << QStringLiteral("korvex") << summary << body.toHtmlEscaped()
         << QStringList{kDefaultAction, QStringLiteral("Open")} << hints << qint32(timeoutMs);
    // asyncCall returns at once. The watcher, a child of this object, handles the reply and is
    // deleted later from its own handler.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, onClick = std::move(onClick), fallback = std::move(fallback)](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                // An error reply, such as a refusal or a lost service, runs the fallback, so the
                // notice is still shown another way.
                if (reply.isError()) {
                    if (fallback) fallback();
                    return;
                }
                // Without onClick nothing is stored, and a click on that notice does nothing.
                if (onClick) m_clicks.insert(reply.value(), onClick);
            });
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action) {
    // take removes the entry whatever the action, so a handler runs at most once. An unknown id
    // gives an empty function, and another action key drops the handler without running it.
    const auto click = m_clicks.take(id);
    if (click && action == QLatin1String(kDefaultAction)) click();
}

void DesktopNotifier::onNotificationClosed(uint id, uint) {
    // A notice that closes unclicked drops its handler, so m_clicks does not keep it. The close
    // reason is not used.
    m_clicks.remove(id);
}

} // namespace korvex::shell
