#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusObjectPath;

namespace korvex::favorites {

// Ctrl+F12 for the whole desktop where no program may grab keys itself (Wayland): asked of the desktop
// portal's global shortcuts on the session bus. The desktop decides, and may let the user confirm or choose
// another key.
class PortalShortcut : public QObject {
    Q_OBJECT
public:
    explicit PortalShortcut(QObject* parent = nullptr);
    // Whether the session bus has a desktop portal that offers global shortcuts.
    static bool available();
    // Starts the portal session and binds the shortcut; false when the portal cannot be asked.
    bool bind();

signals:
    void activated();
    // The portal refused or the user cancelled.
    void refused();

private slots:
    void sessionCreated(uint response, const QVariantMap& results);
    void shortcutsBound(uint response, const QVariantMap& results);
    void shortcutActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                           const QVariantMap& options);

private:
    // The object path where the portal answers the request made with token.
    QString requestPath(const QString& token) const;
    bool listenForResponse(const QString& token, const char* slot);
    QString m_session;
};

} // namespace korvex::favorites
