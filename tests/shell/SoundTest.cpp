#include "ShellFixture.h"
#include "session/SoundPlayer.h"
#include "shell/LogonWindow.h"

#include <QFile>
#include <QPushButton>

using namespace korvex;

namespace {
bool mapped(const char* library) {
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}
} // namespace

// The audio libraries stay out of the process until the first sound: the logon window is up and connecting
// without them, and the connection's sound brings them in.
TEST_F(ShellTest, AudioLibrariesLoadWithTheFirstSoundNotBefore) {
    qunsetenv("KORVEX_NO_SOUND");
    startContextForServer();
    auto* form = new shell::LogonWindow(*ctx);
    form->show();
    EXPECT_FALSE(mapped("libQt6Multimedia"));
    EXPECT_FALSE(mapped("korvex_sound"));
    ASSERT_TRUE(waitFor([form] { return form->logOnButton->isEnabled(); }));
    EXPECT_EQ(ctx->lastSoundPlayed, "Connect.wav");
    EXPECT_TRUE(mapped("korvex_sound"));
    EXPECT_TRUE(mapped("libQt6Multimedia"));
}

TEST(SoundModule, MissingOrForeignModulesGiveNoPlayerAndSayWhy) {
    QTemporaryDir dir;
    const QString foreign = dir.filePath("not_a_module.so");
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text");
    f.close();
    QString error;
    EXPECT_EQ(session::loadSoundPlayer({dir.filePath("missing.so"), foreign}, &error), nullptr);
    EXPECT_TRUE(error.contains("missing.so: not found")) << error.toStdString();
    EXPECT_TRUE(error.contains("not_a_module.so")) << error.toStdString();
    // The real module is found after them.
    QStringList candidates = {dir.filePath("missing.so")};
    candidates << session::soundModuleCandidates();
    EXPECT_NE(session::loadSoundPlayer(candidates), nullptr);
}
