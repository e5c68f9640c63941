#pragma once

#include "net/Command.h"
#include "net/Frame.h"
#include "platform/Timer.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// A protocol-level peer on loopback that answers "GetVersion", "Login" and "NewUser" as the service does, and
// records every command it receives. Replies are enveloped without touching the client's last-send time.
class FakeServer : public QObject {
    Q_OBJECT
public:
    FakeServer();
    bool listen(quint16 port = 0);
    void stopListening();
    // Closes every connection from the server side.
    void dropClients();
    quint16 port() const { return m_port; }
    void send(const QByteArray& name, std::initializer_list<QByteArray> fields = {});
    QList<korvex::net::ParsedCommand> received;
    QList<QByteArray> receivedNames() const;
    int count(const QByteArray& name) const;
    QByteArray version = "3.26";
    QByteArray password = "secret1";
    bool answerNewUser = true;

private:
    void onCommand(QTcpSocket* s, const korvex::net::ParsedCommand& cmd);
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_clients;
    quint16 m_port = 0;
};

// One open room window as the rooms layer reports it; records the window the session closes.
class OneRoomWindow : public korvex::session::RoomWindowLookup {
public:
    std::optional<korvex::session::RoomWindowRef> current() const override { return room; }
    void closeCurrent() override { closed = true; }
    korvex::session::RoomWindowRef room{"General", "Lobby", true};
    bool closed = false;
};

// A fresh program folder, the manual clock, a scripted dialog responder and a client context pointed at a
// peer.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes Data/addr.dat and runs the client context's start-up.
    void startContext(const QByteArray& addr);
    void startContextForServer();
    bool waitFor(const std::function<bool()>& done, int ms = 5000);
    void advance(qint64 ms);
    // Hands a command to the client's dispatcher as if the server had sent it, then runs what it queued.
    void in(const QByteArray& name, std::initializer_list<QByteArray> fields);
    void writeAppFile(const QString& relative, const QByteArray& bytes);
    QByteArray readAppFile(const QString& relative) const;

    QTemporaryDir home;
    korvex::session::ScriptedDialogs dialogs;
    FakeServer server;
    std::unique_ptr<korvex::session::ClientContext> ctx;
    int closed = 0; // how often the program was told to end
};
