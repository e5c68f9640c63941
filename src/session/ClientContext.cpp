/*
 * Owns the command connection, settings, accounts and session state of a client, and turns
 * connection events into tray changes, logons and room re-joins. The first context built is
 * published in theContext, which langText reads. start resets the stored credentials and room data
 * and loads the country table. After a reconnect onConnected sends the logon and re-joins the
 * current room. onDisconnected marks a logged-in session offline, and quit raises
 * closeApplicationRequested one delay after quitStarted.
 */
#include "session/ClientContext.h"

#include "formats/TableFile.h"
#include "net/Clock.h"
#include "net/Envelope.h"
#include "net/SendCommand.h"
#include "platform/AppPaths.h"
#include "platform/CodePage.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QStringDecoder>

namespace korvex::session {

using platform::AppPaths;

// Only the first context registers here, and only that context clears it in its destructor.
ClientContext* theContext = nullptr;

namespace {
// The time, in milliseconds, between quitStarted and closeApplicationRequested.
constexpr int kQuitDelayMs = 1000;
} // namespace

QString fromAnsi(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1252");
    // If the build has no windows-1252 codec, bytes are read as Latin-1. The two differ only in
    // 0x80–0x9F.
    if (!decoder.isValid()) return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray toAnsi(const QString& text) {
    return platform::encodeCodePage(text, "windows-1252");
}

QString langText(TextId id) {
    // Gives an empty string while no context exists.
    return theContext ? fromAnsi(theContext->settings.lang(int(id))) : QString();
}

ClientContext::ClientContext(QObject* parent) : QObject(parent) {
    quitDelayTimer = new platform::Timer(kQuitDelayMs, this);
    connect(&connection, &CommandConnection::lookingUp, this, [this] { setTray(TrayState::Connecting); });
    connect(&connection, &CommandConnection::connecting, this, [this] { setTray(TrayState::Connecting); });
    connect(&connection, &CommandConnection::connected, this, [this] { onConnected(); });
    connect(&connection, &CommandConnection::disconnected, this, [this] { onDisconnected(); });
    connect(&connection, &CommandConnection::keepAliveDue, this,
            [this] { connection.send(net::toServer::p::OwnNick(state.ownNick)); });
    connect(quitDelayTimer, &platform::Timer::fired, this, [this] {
        // The timer is disabled before the signal is emitted, so the close request is raised once.
        quitDelayTimer->setEnabled(false);
        emit closeApplicationRequested();
    });
    // registerSessionHandlers runs for every instance, even one that did not become theContext.
    if (!theContext) theContext = this;
    registerSessionHandlers(*this);
}

ClientContext::~ClientContext() {
    if (theContext == this) theContext = nullptr;
}

void ClientContext::start() {
    settings.start();
    accounts.ensureTable();
    state.autoLogonActive = false;
    state.codecTable.clear();
    state.roomPassword.clear();
    state.roomAdminCode.clear();
    state.restrictions = Restrictions{};
    state.ownNick.clear();
    state.ownPassword.clear();
    // The clock of the last send starts at the moment start runs.
    net::setLastSendTime(net::Clock::currentDateTime());

    const QString country = AppPaths::pathIn(settings.appDir, "Data/country.dat");
    // The country table is loaded only when the file exists. A failed read is ignored and leaves
    // the table as it was.
    if (QFileInfo::exists(country)) loadTableFile(countryTable, country);
}

bool ClientContext::loadTableFile(MemoryTable& table, const QString& path) {
    const auto data = formats::readTableFile(path);
    // An unreadable file returns false before the table's fields are touched.
    if (!data) return false;
    QList<MemoryTable::Field> fields;
    for (const auto& f : data->fields)
        fields.append({f.name, f.size});
    table.setFields(fields);
    for (const auto& record : data->records)
        table.appendRow(record);
    // The cursor is moved back to the first record after the rows are appended.
    table.first();
    return true;
}

// ---------------------------------------------------------------- connection

void ClientContext::setTray(TrayState trayState) {
    tray = trayState;
    emit trayStateChanged(trayState);
}

void ClientContext::onConnected() {
    // loggedIn still being set means this is a reconnect. The logon is resent only when nick,
    // password and MAC address are all known.
    if (state.loggedIn && !state.ownNick.isEmpty() && !state.ownPassword.isEmpty() &&
        !settings.macAddress.isEmpty()) {
        // The lists stay as they were (marked as not current) until the logon is answered.
        connection.send(net::toServer::Login::Nick(state.ownNick),
                        net::toServer::Login::Password(state.ownPassword),
                        net::toServer::Login::MacAddress(settings.macAddress),
                        net::toServer::Login::PcId(settings.pcId()));
        if (roomWindowLookup) {
            // The current room is re-joined with the password and admin code stored by the last
            // join.
            if (const auto room = roomWindowLookup->current())
                connection.send(
                    net::toServer::JoinRoom::OwnNick(state.ownNick),
                    net::toServer::JoinRoom::Group(room->group), net::toServer::JoinRoom::Room(room->room),
                    net::toServer::JoinRoom::Password(state.roomPassword),
                    net::toServer::JoinRoom::Invisible(room->invisible ? QByteArray("1") : QByteArray("0")),
                    net::toServer::JoinRoom::AdminCode(state.roomAdminCode));
        }
    }
    // The tray shows On after any connect, whether or not a logon was sent.
    setTray(TrayState::On);
    playSystemSound("Connect.wav");
    // The version request travels uncompressed; encodeCommand knows it by its text.
    connection.send<net::toServer::GetVersion::Command>();
}

void ClientContext::onDisconnected() {
    setTray(TrayState::Off);
    if (state.loggedIn) {
        // The lists keep what they showed, marked as not current: emptying them would tell the user that
        // everybody went away. The next logon answer replaces them.
        state.setSessionOnline(false);
        emit contactListChanged();
    }
}

bool ClientContext::canSend() const {
    // Before logon only the connection must be active. After logon the session must also be
    // online, which blocks sends between a reconnect and the logon answer.
    return connection.active() && (!state.loggedIn || state.sessionOnline());
}

void ClientContext::quit() {
    emit quitStarted();
    quitDelayTimer->setEnabled(true);
}

void ClientContext::playSystemSound(const QString& fileName) {
    const QString path = AppPaths::pathIn(settings.appDir, "Data/Sound/" + fileName);
    // A name holding '/' is refused, so only files directly in Data/Sound can play.
    if (fileName.contains('/') || !QFileInfo::exists(path)) return;
    // The name is recorded even when KORVEX_NO_SOUND silences playback.
    lastSoundPlayed = fileName;
    if (qEnvironmentVariableIsSet("KORVEX_NO_SOUND")) return;
    // The player is loaded once, on first use. A failed load is not retried, so sounds stay off
    // for the rest of the run.
    if (!m_soundTried) {
        m_soundTried = true;
        QString error;
        m_sound = loadSoundPlayer(soundModuleCandidates(), &error);
        if (!m_sound) qWarning() << "system sounds are off:" << error;
    }
    if (m_sound) m_sound->play(path);
}

} // namespace korvex::session
