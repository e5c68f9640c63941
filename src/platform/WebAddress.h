#pragma once

#include <QString>
#include <QStringList>

namespace korvex::platform {

// Only these schemes are opened from chat, banners and server replies; anything else (file:, javascript:, a
// local path) could run or reveal local things.
bool isOpenableAddress(const QString& address);
// Opens an openable address with the desktop's handler; false (nothing opened) otherwise.
bool openWebAddress(const QString& address);

// The desktop's recording mixer: KORVEX_MIXER_COMMAND when set, else "pavucontrol --tab=4" (or
// pavucontrol-qt) when installed, else the GNOME or KDE sound settings; empty when there is none.
QStringList recordingMixerCommand();
bool openRecordingMixer();

} // namespace korvex::platform
