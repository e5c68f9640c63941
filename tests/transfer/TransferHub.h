#pragma once

// Transfer queues of several users joined by an in-memory relay that passes each command to the party it is
// for, the way the server does, one command at a time (pump), so a test can hold and inspect any step.

#include "net/Command.h"
#include "session/CommandDispatcher.h"
#include "transfer/TransferQueue.h"
#include "transfer/Transfers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace korvex::testing {

struct TransferParty {
    QByteArray nick;
    QString appDir; // ends with "/"
    session::CommandDispatcher dispatcher;
    std::unique_ptr<transfer::TransferQueue> queue;
    QList<net::ParsedCommand> sent; // every command this party sent

    QList<net::ParsedCommand> sentNamed(const QByteArray& name) const {
        QList<net::ParsedCommand> out;
        for (const auto& c : sent)
            if (c.name == name) out << c;
        return out;
    }
    const transfer::Transfer* only() const {
        return queue->transfers().size() == 1 ? queue->transfers().front().get() : nullptr;
    }
    const transfer::Transfer* last() const {
        return queue->transfers().empty() ? nullptr : queue->transfers().back().get();
    }
    // Files below the program folder, relative to it, sorted.
    QStringList files() const {
        QStringList out;
        QDirIterator it(appDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(appDir).relativeFilePath(it.next());
        out.sort();
        return out;
    }
};

class TransferHub {
public:
    TransferParty& add(const QByteArray& nick) {
        auto p = std::make_unique<TransferParty>();
        TransferParty* party = p.get();
        party->nick = nick;
        party->appDir = QDir(m_root.path()).filePath(QString::fromLatin1(nick)) + '/';
        QDir().mkpath(party->appDir);
        transfer::TransferLink link;
        link.send = [this, party](const QByteArray& text) {
            QByteArray rest = text;
            net::ParsedCommand cmd;
            while (net::nextCommand(rest, cmd)) {
                party->sent << cmd;
                m_wire.push_back({party->nick, cmd});
            }
        };
        link.ownNick = [party] { return party->nick; };
        link.appDir = [party] { return party->appDir; };
        party->queue = std::make_unique<transfer::TransferQueue>(std::move(link));
        transfer::registerTransferHandlers(party->dispatcher, *party->queue);
        m_parties[nick] = std::move(p);
        return *party;
    }
    TransferParty& operator[](const QByteArray& nick) { return *m_parties.at(nick); }
    QString root() const { return m_root.path(); }

    // Delivers the oldest command on the wire to its addressee; false when the wire is empty.
    bool step() {
        if (m_wire.empty()) return false;
        auto [from, cmd] = m_wire.front();
        m_wire.pop_front();
        const QByteArray to = addressee(from, cmd);
        if (hold && hold(from, cmd)) {
            held << cmd;
            return true;
        }
        if (auto it = m_parties.find(to); it != m_parties.end()) it->second->dispatcher.dispatch(cmd);
        return true;
    }
    // Delivers until the wire is empty (bounded, so a loop in the code under test fails the test).
    int pump(int maxSteps = 100000) {
        int n = 0;
        while (n < maxSteps && step())
            ++n;
        return n;
    }
    bool idle() const { return m_wire.empty(); }
    // Commands for which hold returns true are kept back (in held) instead of delivered.
    std::function<bool(const QByteArray& from, const net::ParsedCommand&)> hold;
    QList<net::ParsedCommand> held;

private:
    static QByteArray addressee(const QByteArray& from, const net::ParsedCommand& cmd) {
        // Offers and chunks go to the receiver (field 2), answers to the sender (field 1); a stop goes to
        // whichever of the two did not send it.
        if (cmd.name == "RequestSend" || cmd.name == "SendFile") return cmd.field(2);
        if (cmd.name == "AcceptSend" || cmd.name == "GotChunk") return cmd.field(1);
        if (cmd.name == "StopSend") return cmd.field(1) == from ? cmd.field(2) : cmd.field(1);
        return {};
    }
    QTemporaryDir m_root;
    std::map<QByteArray, std::unique_ptr<TransferParty>> m_parties;
    std::deque<std::pair<QByteArray, net::ParsedCommand>> m_wire;
};

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace korvex::testing
