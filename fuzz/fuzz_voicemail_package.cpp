// The voicemail package: the checked reader, and the server's whole upload path behind it. The first byte
// chooses what the rest is: a package given to the reader alone; or a package uploaded to "(voicemail)" chunk
// by chunk by alice (a normal user) or admin (who may send to "(all)"), after which bob lists, downloads and
// deletes what reached him.
#include "ServerHarness.h"
#include "formats/VoicemailPackage.h"
#include "net/Envelope.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {

using korvex::fuzz::NullPeer;
using korvex::net::encodeCommand;
using korvex::net::makeCommand;

struct World {
    korvex::server::Server* server;
    quint64 alice, admin, bob;
};

World& world() {
    static World w = [] {
        World out;
        out.server = korvex::fuzz::makeServer("fuzz_voicemail_package");
        const auto logOn = [&](const char* nick) {
            const quint64 id = out.server->attachPeer(std::make_unique<NullPeer>());
            out.server->input(id, encodeCommand(makeCommand("Login", {nick, "secret1", "", ""})));
            return id;
        };
        out.alice = logOn("alice");
        out.admin = logOn("admin");
        out.bob = logOn("bob");
        return out;
    }();
    return w;
}

// What the reader accepts must hold what its callers rely on.
void checkParsed(const QByteArray& bytes) {
    const auto header = korvex::formats::parseVoicemailPackage(bytes, bytes.size(), nullptr);
    if (!header) return;
    const bool sane = header->sender.size() <= 33 && header->subject.size() <= 120 &&
                      !header->recipients.isEmpty() && header->recipients.size() <= 500 &&
                      header->lowSize >= 0 && header->highSize >= 0 &&
                      header->lowSize + header->highSize > 0 && header->packageSize() == bytes.size();
    if (!sane) std::abort();
    for (const QByteArray& name : header->recipients)
        if (name.size() > 33) std::abort();
}

void upload(World& w, quint64 session, const char* nick, const QByteArray& bytes) {
    korvex::server::Server& srv = *w.server;
    const QByteArray size = QByteArray::number(bytes.size());
    QList<QByteArray> commands{makeCommand("RequestSend", {nick, "(voicemail)", "vm~fuzz", size, "0"})};
    for (qsizetype offset = 0; offset < bytes.size(); offset += 3071) {
        const QByteArray chunk = bytes.mid(offset, 3071);
        commands << makeCommand("SendFile",
                                {nick, "(voicemail)", "vm~fuzz", size, QByteArray::number(offset),
                                 QByteArray::number(chunk.size()), "0", korvex::net::escapeChunk(chunk)});
    }
    for (const QByteArray& c : commands)
        srv.input(session, encodeCommand(c));
    // bob takes what reached him: the list, the first chunk of each part, the last acknowledgement, delete.
    const qint64 bobId = srv.store().findAccount("bob")->id;
    for (const auto& m : srv.voicemail().storage().messagesOf(bobId)) {
        const QByteArray n = QByteArray::number(m.number);
        srv.input(w.bob, encodeCommand(makeCommand("GetVoiceMail", {"bob", "0"})));
        for (const auto& [part, partSize] : {std::pair{"vmlo_", m.lowSize}, std::pair{"vmhi_", m.highSize}}) {
            const QByteArray name = part + n + ".wav";
            const QByteArray total = QByteArray::number(partSize);
            srv.input(w.bob,
                      encodeCommand(makeCommand("GotChunk", {"(voicemail)", "bob", name, total, "0", "0"})));
            srv.input(w.bob, encodeCommand(
                                 makeCommand("GotChunk", {"(voicemail)", "bob", name, total, "0", total})));
        }
        srv.input(w.bob, encodeCommand(makeCommand("DeleteVoiceMail", {"bob", n})));
    }
    // Everybody else's copies of an "(all)" message go too, so the store does not grow over the run.
    for (const char* other : {"alice", "admin"}) {
        const qint64 id = srv.store().findAccount(other)->id;
        for (const auto& m : srv.voicemail().storage().messagesOf(id))
            srv.voicemail().storage().remove(m.number, id);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    World& w = world();
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        checkParsed(rest);
        break;
    case 1:
        upload(w, w.alice, "alice", rest);
        break;
    default:
        upload(w, w.admin, "admin", rest);
        break;
    }
    QCoreApplication::sendPostedEvents();
    return 0;
}
