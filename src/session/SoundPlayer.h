#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace korvex::session {

// Plays short sound files (the system sounds of Data/Sound). The player lives in a module of its own
// (korvex_sound) that the program loads when it makes its first sound: the audio stack behind it (Qt
// Multimedia, PulseAudio, the decoders libsndfile pulls in) is some 30 shared objects, and loading them at
// start kept the logon window waiting for a sound it may never play.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing the file; a sound still playing is cut off.
    virtual void play(const QString& path) = 0;
};

// The module's entry point, an extern "C" function returning a new player (owned by the caller).
inline constexpr char kSoundModuleEntry[] = "korvexCreateSoundPlayer";
using CreateSoundPlayerFunction = SoundPlayer* (*)();

// Where the module is looked for, in order: the installed place relative to the running program, then the
// build tree's module.
QStringList soundModuleCandidates();

// Loads the first candidate that is a sound module and makes a player; nullptr with *error set when none
// loads. A loaded module stays loaded for the rest of the run.
std::unique_ptr<SoundPlayer> loadSoundPlayer(const QStringList& candidates, QString* error = nullptr);

} // namespace korvex::session
