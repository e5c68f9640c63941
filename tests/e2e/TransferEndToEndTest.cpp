// A file offered to the real program: the transfer window comes up, the user approves it from the keyboard,
// the chunks arrive from a protocol-level sender through the reference server, and the file is stored.

#include "Desktop.h"
#include "ProtocolPeer.h"
#include "support/ReferenceServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace korvex;

namespace {

TEST(TransferEndToEnd, AnApprovedFileIsStoredInReceivedFiles) {
    QString why;
    const QString display = e2e::XDisplay::fromEnvironment(&why);
    if (display.isEmpty()) GTEST_SKIP() << why.toStdString();
    e2e::XDisplay x(display);
    QTemporaryDir serverData;
    ReferenceServer server(KORVEX_SERVER_EXE, serverData.path());
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    e2e::KorvexProgram carol(KORVEX_CLIENT_EXE, display);
    carol.useServer(server.port());
    carol.writeFile("korvex.ini", "[CONFIG]\r\nStartWithWindows=0\r\nAutoLogin=0\r\n");
    ASSERT_TRUE(carol.start({"--logon", "carol", "secret1"}));
    const QString mainWindow = x.waitForWindow(carol.pid(), "^carol$", 30000);
    ASSERT_FALSE(mainWindow.isEmpty()) << carol.output().toStdString() << server.output().toStdString();

    e2e::ProtocolPeer alice(server.port());
    QElapsedTimer t;
    t.start();
    while (!alice.connection.active() && t.elapsed() < 5000)
        e2e::pause(20);
    alice.send("Login", {"alice", "secret1", "001122334455", "0123456789ABCDEF"});
    ASSERT_TRUE(alice.waitFor("RLogin", 10000));

    const QByteArray content = "A letter for carol.\n";
    const QByteArray size = QByteArray::number(content.size());
    alice.send("RequestSend", {"alice", "carol", "letter.txt", size, "0"});
    const QString window = x.waitForWindow(carol.pid(), "^File Transfers$", 10000);
    ASSERT_FALSE(window.isEmpty()) << carol.output().toStdString();
    e2e::pause(500);
    // From the list to "Approve Transfer", and press it.
    ASSERT_TRUE(x.pressKeys(window, {"Tab", "space"}));
    ASSERT_TRUE(alice.waitFor("AcceptSend", 10000)) << carol.output().toStdString();
    alice.send("SendFile", {"alice", "carol", "letter.txt", size, "0", size, "0", net::escapeChunk(content)});
    const auto ack = alice.waitFor("GotChunk", 10000);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->field(6), size);

    // The question whether to open it; No.
    const QString question = x.waitForWindow(carol.pid(), e2e::messageBoxTitle(), 10000);
    ASSERT_FALSE(question.isEmpty());
    EXPECT_EQ(carol.readFile("Received Files/alice/letter.txt"), content);
    x.pressKeys(question, {"Escape"});
}

} // namespace
