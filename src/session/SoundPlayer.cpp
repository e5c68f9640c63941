/*
 * Finds and loads the sound module at run time: soundModuleCandidates lists the paths to try, and
 * loadSoundPlayer walks them in order, resolves the module's entry function and returns the first
 * player it makes, collecting one reason per failed path into the error text.
 */
#include "session/SoundPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace korvex::session {

QStringList soundModuleCandidates() {
    QStringList list;
    // Without an application object there is no program directory, so only the build path is
    // offered.
    if (QCoreApplication::instance())
        list << QDir(QCoreApplication::applicationDirPath())
                    .filePath(QStringLiteral(KORVEX_SOUND_MODULE_FROM_BIN));
    list << QStringLiteral(KORVEX_SOUND_MODULE_BUILD);
    return list;
}

std::unique_ptr<SoundPlayer> loadSoundPlayer(const QStringList& candidates, QString* error) {
    QStringList failures;
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path)) {
            failures << path + ": not found";
            continue;
        }
        QLibrary module(path);
        auto create = reinterpret_cast<CreateSoundPlayerFunction>(module.resolve(kSoundModuleEntry));
        if (!create) {
            failures << module.errorString();
            continue;
        }
        // The QLibrary object going away does not unload the module: the player's code stays mapped.
        if (SoundPlayer* player = create()) return std::unique_ptr<SoundPlayer>(player);
        failures << path + ": no player";
    }
    if (error) *error = "no sound module (" + failures.join("; ") + ")";
    return nullptr;
}

} // namespace korvex::session
