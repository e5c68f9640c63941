/*
 * Tests the system helpers against temporary folders. These are the SingleInstance lock and its
 * socket, the autostart desktop entry, and the filter that decides which addresses may be opened.
 */
#include "platform/Autostart.h"
#include "platform/SingleInstance.h"
#include "platform/WebAddress.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace korvex::platform;

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds) {
    QTemporaryDir dir;
    // Held in a unique_ptr so it can be destroyed partway through; that release is what lets
    // second acquire the lock.
    auto first = std::make_unique<SingleInstance>("Velmora", dir.path());
    ASSERT_TRUE(first->tryAcquire());
    SingleInstance second("Velmora", dir.path());
    EXPECT_FALSE(second.tryAcquire());
    first.reset();
    EXPECT_TRUE(second.tryAcquire());
}

// A later start asks the holder to show itself through the socket beside the lock; the socket of a holder
// that died is taken over, and without a listener the request fails at once instead of waiting.
TEST(SingleInstance, LaterStartAsksTheHolderToShowItself) {
    QTemporaryDir dir;
    SingleInstance second("Velmora", dir.path());
    {
        SingleInstance first("Velmora", dir.path());
        ASSERT_TRUE(first.tryAcquire());
        // Before the holder calls listen, the request fails at once.
        EXPECT_FALSE(second.askHolderToShow()); // holder not listening yet
        ASSERT_TRUE(first.listen());
        QSignalSpy shown(&first, &SingleInstance::showRequested);
        // A failed tryAcquire still leaves second able to ask the holder to show itself.
        EXPECT_FALSE(second.tryAcquire());
        // The request runs on another thread because the holder accepts it only while shown.wait
        // runs this thread's event loop.
        std::thread later([&] { EXPECT_TRUE(second.askHolderToShow()); });
        EXPECT_TRUE(shown.wait(3000));
        later.join();
        EXPECT_EQ(shown.count(), 1);
    }
    // After first's scope ends, its socket file is gone.
    EXPECT_FALSE(QFile::exists(second.socketPath())); // the holder's end removed it
    EXPECT_FALSE(second.askHolderToShow());

    // A socket file left behind by a holder that was killed.
    QFile stale(second.socketPath());
    // An empty file at the socket path stands where a killed holder left its socket.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_TRUE(second.tryAcquire());
    // listen succeeds even though the stale file was there.
    EXPECT_TRUE(second.listen());
    SingleInstance third("Velmora", dir.path());
    QSignalSpy shown(&second, &SingleInstance::showRequested);
    std::thread later([&] { EXPECT_TRUE(third.askHolderToShow()); });
    EXPECT_TRUE(shown.wait(3000));
    later.join();
}

TEST(Autostart, WritesRemovesAndDropsTheOldEntry) {
    QTemporaryDir dir;
    // An older entry whose name carries a version is removed when the entry is written.
    const QString old = dir.filePath("Korvex v3.13.desktop");
    QFile f(old);
    f.open(QIODevice::WriteOnly);
    f.close();
    setStartAtLogin(true, "/opt/my apps/korvex", dir.path());
    EXPECT_FALSE(QFile::exists(old));
    QFile entry(dir.filePath("korvex.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // A path containing a space is quoted in the Exec line.
    EXPECT_TRUE(entry.readAll().contains("Exec=\"/opt/my apps/korvex\"\n"));
    entry.close();
    setStartAtLogin(false, "/opt/my apps/korvex", dir.path());
    EXPECT_FALSE(QFile::exists(dir.filePath("korvex.desktop")));
}

TEST(WebAddress, OnlyWebAndMailAddressesAreOpened) {
    const std::pair<const char*, bool> cases[] = {
        {"http://korvex.example/a?b=c", true},
        {"HTTPS://korvex.example", true},
        {"ftp://files.example/x", true},
        {"mailto:someone@example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"http://", false},
        {"", false},
        {"smb://host/share", false},
    };
    for (const auto& [address, ok] : cases)
        EXPECT_EQ(isOpenableAddress(address), ok) << address;
    // openWebAddress refuses an address that the filter refuses and returns false.
    EXPECT_FALSE(openWebAddress("file:///etc/passwd"));
}
