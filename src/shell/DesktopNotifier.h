#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

namespace korvex::shell {

// Notices through the desktop's notification service (org.freedesktop.Notifications on the session bus), as
// the desktop shows them: in its own style, in its history, respecting "do not disturb". Without the service
// (or when it refuses a notice) the caller's fallback runs instead, so a notice is never lost.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    // Uses another bus (tests use a private one). Watches the service's name on it.
    void useBus(const QDBusConnection& bus);
    // The service is there (or can be started by the bus) right now.
    bool available() const { return m_available; }

    // Sends the notice: shown for timeoutMs, clicking it calls onClick. fallback runs when there is no
    // service or the service answers with an error. The call never waits for the service.
    void notify(const QString& summary, const QString& body, int timeoutMs, std::function<void()> onClick,
                std::function<void()> fallback);

    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    void watch();
    QDBusConnection m_bus;
    bool m_available = false;
    QObject* m_watcher = nullptr;
    // What a click on each notice shown does (the service's notice id).
    QHash<uint, std::function<void()>> m_clicks;
};

} // namespace korvex::shell
