#pragma once

#include <QDateTime>
#include <QString>

namespace korvex::voicemail {

class VoicemailStore;

// Enters an uploaded package in the sent items: its two audio parts are copied into the sent folder's day
// folder ("yyyymmdd/hhmmsszz_lo.wav" and "_hi.wav") and a sent item is added. The package is deleted once the
// item is in; on any failure it stays where it is (with the reason in *error) so nothing recorded is lost.
bool recordSentVoicemail(VoicemailStore& store, const QString& packagePath, const QDateTime& now,
                         QString* error);

// A path stored in a voicemail table ("20261212\vmlo_5.wav", written with a backslash as the tables always
// have) below folder; empty when the name is empty or tries to leave the folder.
QString storedAudioPath(const QString& folder, const QByteArray& relative);

} // namespace korvex::voicemail
