#pragma once

// Room voice of the media room window against recording peers: the command peer of the session fixture and a
// sound peer that keeps every frame the window's sound connection sends. Time is the manual clock.
#include "../shell/ShellFixture.h"
#include "CodecFiles.h"
#include "TestDevices.h"
#include "net/Frame.h"
#include "net/MediaPackets.h"
#include "rooms/RoomUserList.h"
#include "rooms/RoomWindow.h"
#include "rooms/Rooms.h"
#include "session/MediaConnection.h"
#include "voice/RoomVoice.h"
#include "voice/RoomVoicePanel.h"
#include "voice/Voice.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace korvex::voice::test {

using rooms::RoomWindow;

// The sound port: keeps the frames of every connection, can drop them all, and can send a frame.
class SoundPeer : public QObject {
public:
    SoundPeer() {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                m_sockets.append(s);
                ++connections;
                auto assembler = std::make_shared<net::FrameAssembler>();
                connect(s, &QTcpSocket::readyRead, this, [this, s, assembler] {
                    assembler->feed(s->readAll(), [this](const QByteArray& body) { frames.append(body); });
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void dropAll() {
        for (QTcpSocket* s : m_sockets)
            if (s) s->abort();
        m_sockets.clear();
    }
    void send(const QByteArray& frame) {
        for (QTcpSocket* s : m_sockets)
            if (s) s->write(net::prefixLength(frame));
    }
    QList<QByteArray> handshakes() const {
        QList<QByteArray> list;
        for (const QByteArray& f : frames)
            if (net::parseSoundHandshake(f)) list.append(f);
        return list;
    }
    // Frames that are voice packets (a handshake is shorter than a packet's header).
    qsizetype voicePackets() const {
        return std::count_if(frames.begin(), frames.end(),
                             [](const QByteArray& f) { return net::parseVoicePacket(f).has_value(); });
    }
    QList<QByteArray> frames;
    int connections = 0;

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
};

class RoomVoiceTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        rooms::ui().showWindows = false;
        // Samples are pushed by the test; nothing plays.
        voice::roomAudioDevices() = [] { return voice::AudioDevices{}; };
        installCodecFiles(home);
        startContextForServer();
        rooms::registerRoomHandlers(*ctx);
        voice::registerVoiceHandlers(*ctx);
        ctx->state.ownNick = "alice";
        ctx->state.accountType = session::AccountType::Normal;
        ctx->state.soundPort = sound.port();
        ctx->startConnection();
        ASSERT_TRUE(waitFor([this] { return ctx->connection.active() && server.count("GetVersion") > 0; }));
        server.received.clear();
    }
    void TearDown() override {
        for (RoomWindow* f : RoomWindow::all(*ctx))
            delete f;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        voice::roomAudioDevices() = [] { return voice::AudioDevices{}; };
        ShellTest::TearDown();
    }
    // Joins a room as the server confirms it, lists the users and shows the window (the set-up connects).
    RoomWindow* join(const QByteArray& room, const QByteArray& voiceType = "1",
                     QList<QByteArray> others = {"bob", "carol"}) {
        in("RJoinRoom", {room, "Lobby", "0", "", "", "", "GSM1"});
        RoomWindow* f = RoomWindow::findByRoom(*ctx, room);
        EXPECT_NE(f, nullptr);
        if (!f) return nullptr;
        for (const QByteArray& nick : QList<QByteArray>{"alice"} + others)
            in("ChatOnLine", {nick, room, "0", "0", "0000", "0", "0", "0", "0", "1"});
        in("SetVoiceType", {voiceType, room});
        f->show();
        return f;
    }
    RoomVoice* voiceOf(RoomWindow* f) { return f->findChild<RoomVoice*>(); }
    bool soundUp(RoomVoice* v) {
        return waitFor([&] { return v->soundOn() && !sound.handshakes().isEmpty(); });
    }
    // Waits until the peer has received n commands named name.
    bool sent(const QByteArray& name, int n = 1) {
        return waitFor([&] { return server.count(name) >= n; }, 3000);
    }
    void settle() {
        server.send("Ping");
        waitFor([] { return false; }, 150);
    }
    SoundPeer sound;
};

} // namespace korvex::voice::test
