/*
 * Checks which addresses may be handed to the desktop's URL handler, and finds and starts a
 * recording mixer program. openWebAddress opens nothing unless isOpenableAddress accepts the text,
 * then passes the trimmed text to QDesktopServices. openRecordingMixer starts the list from
 * recordingMixerCommand detached: the first element is the program and the rest are its arguments.
 */
#include "platform/WebAddress.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace korvex::platform {

bool isOpenableAddress(const QString& address) {
    // The text is trimmed so that spaces around an address from chat do not fail parsing.
    // StrictMode refuses text with invalid characters instead of correcting it.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // A mailto address needs something after the colon: "mailto:" alone has an empty path and is
    // refused.
    if (scheme == "mailto") return !url.path().isEmpty();
    // Web and FTP addresses need a host, so "http:/x", which parses without one, is refused.
    return (scheme == "http" || scheme == "https" || scheme == "ftp") && !url.host().isEmpty();
}

bool openWebAddress(const QString& address) {
    if (!isOpenableAddress(address)) return false;
    return QDesktopServices::openUrl(QUrl(address.trimmed()));
}

QStringList recordingMixerCommand() {
    const QString configured = qEnvironmentVariable("KORVEX_MIXER_COMMAND");
    // splitCommand honours quotes, so a value such as "mixer --input" becomes the program "mixer"
    // with one argument.
    if (!configured.isEmpty()) return QProcess::splitCommand(configured);
    // The sound server's own mixers first (tab 4: the input devices), then the sound settings of the two
    // big desktops.
    const QList<QStringList> known = {{"pavucontrol", "--tab=4"},
                                      {"pavucontrol-qt", "--tab=4"},
                                      {"gnome-control-center", "sound"},
                                      {"systemsettings", "kcm_pulseaudio"}};
    // The list is in order of preference, and the first entry whose program is found on the path
    // is used as it stands.
    for (const QStringList& cmd : known)
        if (!QStandardPaths::findExecutable(cmd.first()).isEmpty()) return cmd;
    return {};
}

bool openRecordingMixer() {
    const QStringList cmd = recordingMixerCommand();
    if (cmd.isEmpty()) return false;
    return QProcess::startDetached(cmd.first(), cmd.mid(1));
}

} // namespace korvex::platform
