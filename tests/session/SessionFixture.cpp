/*
 * Implements the fixtures shared by the session tests. FakeServer listens on loopback, reassembles
 * length-prefixed frames, decodes each into commands, records them and answers a few. SessionTest
 * builds a throwaway program folder, switches timers to a manual clock and installs scripted
 * dialogs before each test. Tests then call startContext or startContextForServer, move time with
 * advance and wait on events with waitFor.
 */
#include "SessionFixture.h"

#include "net/Envelope.h"
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

using namespace korvex;

FakeServer::FakeServer() {
    // Each accepted socket gets its own FrameAssembler, shared by its readyRead handler, so a
    // frame split across reads is joined before decoding; one frame body can hold several
    // commands, handed to onCommand in order.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            m_clients.append(s);
            auto assembler = std::make_shared<net::FrameAssembler>();
            connect(s, &QTcpSocket::readyRead, this, [this, s, assembler] {
                assembler->feed(s->readAll(), [this, s](const QByteArray& body) {
                    QByteArray text = net::decodeFrameBody(body);
                    net::ParsedCommand cmd;
                    while (net::nextCommand(text, cmd))
                        onCommand(s, cmd);
                });
            });
        }
    });
}

bool FakeServer::listen(quint16 port) {
    // Port 0 lets the system choose; the chosen port is read back so the client can be pointed at
    // it.
    if (!m_server.listen(QHostAddress::LocalHost, port)) return false;
    m_port = m_server.serverPort();
    return true;
}

void FakeServer::stopListening() {
    // Only stops accepting; sockets already connected stay open until dropClients.
    m_server.close();
}

void FakeServer::dropClients() {
    // QPointer entries turn null once their socket is deleted, hence the check before use.
    for (const auto& s : m_clients)
        if (s) s->disconnectFromHost();
    m_clients.clear();
}

void FakeServer::send(const QByteArray& name, std::initializer_list<QByteArray> fields) {
    // Framed the same way as the replies and written to every client still in the list.
    const QByteArray frame = net::prefixLength(net::encodeCommandRaw(net::makeCommand(name, fields)));
    for (const auto& s : m_clients)
        if (s) s->write(frame);
}

void FakeServer::onCommand(QTcpSocket* s, const net::ParsedCommand& cmd) {
    received.append(cmd);
    auto reply = [s](const QByteArray& name, std::initializer_list<QByteArray> fields) {
        s->write(net::prefixLength(net::encodeCommandRaw(net::makeCommand(name, fields))));
    };
    if (cmd.name == "GetVersion") {
        // The version comes from the member so tests can change it; the last field is a codec list
        // with buffer sizes, such as GSM2 with 3000.
        reply("RGetVersion", {"", version, "http://korvex.example/download", "GSM2,3000\r\nSPEEX_WB,2000"});
    } else if (cmd.name == "Login") {
        // Only the password member decides; any nickname is accepted and echoed, with an e-mail
        // address made from its lower-cased form.
        if (cmd.field(2) == password)
            reply("RLogin", {"OK", cmd.field(1), cmd.field(2), "276", "0", "", "0000", "#000080", "7001",
                             "7002", cmd.field(1).toLower() + "@example.org", "Full Name"});
        else
            reply("RLogin", {"NO"});
    } else if (cmd.name == "NewUser" && answerNewUser) {
        // With answerNewUser off the request is still recorded but gets no reply.
        reply("RNewUser", {"OK", cmd.field(1), cmd.field(2)});
    }
}

QList<QByteArray> FakeServer::receivedNames() const {
    QList<QByteArray> names;
    for (const auto& c : received)
        names.append(c.name);
    return names;
}

int FakeServer::count(const QByteArray& name) const {
    return int(receivedNames().count(name));
}

void SessionTest::SetUp() {
    ASSERT_TRUE(home.isValid());
    // Autostart entries go into the temporary home and not the user's own folder.
    qputenv("KORVEX_AUTOSTART_DIR", home.filePath("autostart").toUtf8());
    qputenv("KORVEX_NO_SOUND", "1");
    session::installDialogService(&dialogs);
    // With the manual clock, timers fire only through advance, so tests control every timeout.
    platform::TimerHub::instance().setManual(true);
    // The english messages the program ships.
    QDir().mkpath(home.filePath("Data/Lang"));
    QFile::copy(KORVEX_SOURCE_DATA_DIR "/Data/Lang/english.txt", home.filePath("Data/Lang/english.txt"));
    QDir().mkpath(home.filePath("Data/Sound"));
    QFile::copy(KORVEX_SOURCE_DATA_DIR "/Data/Sound/Connect.wav", home.filePath("Data/Sound/Connect.wav"));
    ctx = std::make_unique<session::ClientContext>();
    ctx->settings.appDir = home.path() + "/";
    // Close requests are counted instead of ending the test process.
    QObject::connect(ctx.get(), &session::ClientContext::closeApplicationRequested, [this] { ++closed; });
}

void SessionTest::TearDown() {
    // The context goes first, and pending events run, before the clock and the dialog service are
    // restored.
    ctx.reset();
    QCoreApplication::processEvents();
    platform::TimerHub::instance().setManual(false);
    session::installDialogService(nullptr);
}

void SessionTest::writeAppFile(const QString& relative, const QByteArray& bytes) {
    const QString path = home.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

QByteArray SessionTest::readAppFile(const QString& relative) const {
    QFile f(home.filePath(relative));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void SessionTest::startContext(const QByteArray& addr) {
    // Into the data folder as it is spelled on disk.
    writeAppFile(platform::AppPaths::pathIn(home.path(), "Data/addr.dat").mid(home.path().size() + 1), addr);
    ctx->start();
}

void SessionTest::startContextForServer() {
    ASSERT_TRUE(server.listen());
    startContext("localhost\r\n127.0.0.1\r\n" + QByteArray::number(server.port()) + "\r\n");
}

bool SessionTest::waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        // Runs events in slices of at most 20 ms so sockets and timers make progress while
        // polling; gives up once ms has passed.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void SessionTest::advance(qint64 ms) {
    platform::TimerHub::instance().advance(ms);
    QCoreApplication::processEvents();
}

void SessionTest::in(const QByteArray& name, std::initializer_list<QByteArray> fields) {
    net::ParsedCommand c;
    c.name = name;
    size_t i = 0;
    for (const QByteArray& f : fields)
        c.fields[i++] = f;
    // The dispatcher gets the command directly, with no socket involved.
    ctx->connection.dispatcher.dispatch(c);
    QCoreApplication::processEvents();
}
