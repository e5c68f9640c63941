#include "voice/AudioDevice.h"

#include <QtGlobal>

namespace korvex::voice {

AudioPath chooseAudioPath() {
    if (qEnvironmentVariableIsSet("KORVEX_NO_SOUND")) return AudioPath::Silent;
    if (soundServerAnswers()) return AudioPath::SoundServer;
    // Qt 6.4 on Linux speaks to the same sound server, so it rarely finds more; where a build of it has
    // another backend it plays there.
    if (qtMultimediaHasDevices()) return AudioPath::QtMultimedia;
    return AudioPath::Silent;
}

AudioDevices devicesFor(AudioPath path, int captureMs, int playbackMs) {
    switch (path) {
    case AudioPath::SoundServer:
        return {createSoundServerCapture(captureMs), createSoundServerPlayback(playbackMs)};
    case AudioPath::QtMultimedia:
        // Qt's sink stalls with 50 ms or less queued.
        return {createQtCapture(std::max(captureMs, 20)), createQtPlayback(std::max(playbackMs, 80))};
    case AudioPath::Silent:
        break;
    }
    return {createNullCapture(), createNullPlayback()};
}

QString describeAudioPath(const AudioDevices& devices) {
    const QString kind = devices.playback ? devices.playback->kind() : QString();
    if (kind.isEmpty()) return {};
    QString text = QStringLiteral("Voice records and plays through %1").arg(kind);
    if (kind == QLatin1String("the sound server")) return text + '.';
    if (qEnvironmentVariableIsSet("KORVEX_NO_SOUND")) return text + QStringLiteral(" (KORVEX_NO_SOUND).");
    return QStringLiteral("No sound server answers: ") + text + '.';
}

} // namespace korvex::voice
