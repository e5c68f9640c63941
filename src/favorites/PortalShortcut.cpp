#include "favorites/PortalShortcut.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QRandomGenerator>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kShortcutId = QStringLiteral("add-favorite");

// One shortcut as the portal takes it: (s a{sv}).
struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};

} // namespace

Q_DECLARE_METATYPE(ShortcutEntry)

namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const ShortcutEntry& s) {
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, ShortcutEntry& s) {
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

QString token() {
    return QStringLiteral("korvex%1").arg(QRandomGenerator::global()->generate());
}

} // namespace

namespace korvex::favorites {

PortalShortcut::PortalShortcut(QObject* parent) : QObject(parent) {
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<QList<ShortcutEntry>>();
}

bool PortalShortcut::available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    get << kInterface << QStringLiteral("version");
    // A short wait: a desktop without the portal answers at once that there is no such service.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString PortalShortcut::requestPath(const QString& requestToken) const {
    QString sender = QDBusConnection::sessionBus().baseService().mid(1);
    sender.replace('.', '_');
    return kPath + "/request/" + sender + "/" + requestToken;
}

bool PortalShortcut::listenForResponse(const QString& requestToken, const char* slot) {
    return QDBusConnection::sessionBus().connect(kService, requestPath(requestToken), kRequest, "Response",
                                                 this, slot);
}

bool PortalShortcut::bind() {
    if (!available()) return false;
    const QString requestToken = token();
    if (!listenForResponse(requestToken, SLOT(sessionCreated(uint, QVariantMap)))) return false;
    QDBusMessage create = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CreateSession");
    create << QVariantMap{{"handle_token", requestToken}, {"session_handle_token", token()}};
    return QDBusConnection::sessionBus().send(create);
}

void PortalShortcut::sessionCreated(uint response, const QVariantMap& results) {
    m_session = results.value("session_handle").toString();
    if (response != 0 || m_session.isEmpty()) {
        emit refused();
        return;
    }
    QDBusConnection::sessionBus().connect(
        kService, kPath, kInterface, "Activated", this,
        SLOT(shortcutActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    const QString requestToken = token();
    listenForResponse(requestToken, SLOT(shortcutsBound(uint, QVariantMap)));
    const QList<ShortcutEntry> shortcuts{
        {kShortcutId,
         {{"description", QStringLiteral("Add the page you are looking at to the favorites")},
          {"preferred_trigger", QStringLiteral("CTRL+F12")}}}};
    QDBusMessage bind = QDBusMessage::createMethodCall(kService, kPath, kInterface, "BindShortcuts");
    bind << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{"handle_token", requestToken}};
    QDBusConnection::sessionBus().send(bind);
}

void PortalShortcut::shortcutsBound(uint response, const QVariantMap&) {
    if (response != 0) emit refused();
}

void PortalShortcut::shortcutActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                       const QVariantMap&) {
    if (session.path() == m_session && id == kShortcutId) emit activated();
}

} // namespace korvex::favorites
