/*
 * Holds the recorder window's state without its widgets, plus small helpers for the voicemail
 * screens. Recording and playback events move a mode and a set of button flags. The stop handlers
 * act only when the matching start came first. sendProblem runs the Send checks in a fixed order,
 * and writePackage turns the typed fields and the two recording files into a package through the
 * formats code. Free functions build reply subjects, the recorder's time text, warning texts and
 * the contact chooser's name list.
 */
#include "voicemail/VoicemailDraft.h"

#include "formats/VoicemailPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace korvex::voicemail {

bool mayAddressAllUsers(const QByteArray& nick) {
    // Each allowed account is compared with the nick ignoring case, so "SysAdmin" qualifies as
    // well as "sysadmin".
    return std::any_of(std::begin(kAllUsersAccounts), std::end(kAllUsersAccounts),
                       [&](const char* name) { return nick.compare(name, Qt::CaseInsensitive) == 0; });
}

QString sendProblemText(SendProblem problem) {
    switch (problem) {
    case SendProblem::None:
        return {};
    case SendProblem::NothingRecorded:
        return QStringLiteral("There seems to be a problem with the recording. Please try again.");
    case SendProblem::NoRecipient:
        return QStringLiteral("Please select at least one recipient.");
    case SendProblem::NoSubject:
        return QStringLiteral("Please enter a subject for this message.");
    case SendProblem::NoRecording:
        return QStringLiteral("Please record a voicemail message.");
    }
    return {};
}

QByteArray replySubject(const QByteArray& subject) {
    // Only the trimmed subject's first three characters are tested, so "  re: hi" becomes "re: hi"
    // while "hi" becomes "Re: hi"; the prefixed form keeps the untrimmed subject.
    const QByteArray reply = subject.trimmed().left(3).compare("Re:", Qt::CaseInsensitive) == 0
                                 ? subject.trimmed()
                                 : "Re: " + subject;
    // The result is cut to the package's subject length, which may drop the end of a long subject
    // after "Re: " is added.
    return reply.left(formats::kPackageSubjectLength);
}

QString recordedTimeText(qint64 ms) {
    // Negative times show as "0:00.000" rather than as negative parts.
    ms = std::max<qint64>(ms, 0);
    // Example: 83045 ms gives 83045/60000 = 1 minute, 83045/1000 % 60 = 23 seconds and 45 ms, so
    // "1:23.045"; minutes are neither padded nor capped.
    return QStringLiteral("%1:%2.%3")
        .arg(ms / 60000)
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

void VoicemailDraft::recordingStarted() {
    m_mode = Mode::Recording;
    // The recorded flag is set at the start and never cleared here, so a later stop or send check
    // treats the draft as having a recording.
    m_recorded = true;
    m_buttons.record = m_buttons.send = m_buttons.play = false;
    m_buttons.stop = true;
}

void VoicemailDraft::recordingStopped(qint64 lengthMs) {
    // A stop that arrives while not recording is ignored, so the length only ever comes from an
    // actual recording.
    if (m_mode != Mode::Recording) return;
    m_mode = Mode::Stopped;
    m_lengthMs = lengthMs;
    m_buttons.slider = true;
    m_buttons.stop = false;
    m_buttons.record = m_buttons.send = true;
    // Play is enabled only if the high-quality file really exists on disk.
    m_buttons.play = m_recorded && QFile::exists(m_highFile);
}

void VoicemailDraft::playbackStarted() {
    m_mode = Mode::Playing;
    m_buttons.stop = true;
    m_buttons.play = m_buttons.record = false;
}

void VoicemailDraft::playbackStopped() {
    // Only a playback that was running moves the draft back to Stopped.
    if (m_mode != Mode::Playing) return;
    m_mode = Mode::Stopped;
    m_buttons.stop = false;
    m_buttons.play = m_buttons.record = m_buttons.send = true;
}

SendProblem VoicemailDraft::sendProblem() const {
    // The first failing check wins: with no length and no recipient the user is told only
    // NothingRecorded.
    if (m_lengthMs == 0) return SendProblem::NothingRecorded;
    // A box of blanks and commas names nobody either.
    if (!allUsers && formats::splitRecipients(recipientsText).isEmpty()) return SendProblem::NoRecipient;
    if (subject.trimmed().isEmpty()) return SendProblem::NoSubject;
    // A file left over from an earlier draft does not count unless this draft recorded.
    if (!QFile::exists(m_highFile) || !m_recorded) return SendProblem::NoRecording;
    return SendProblem::None;
}

QList<QByteArray> VoicemailDraft::recipients() const {
    if (allUsers) return {kAllUsersRecipient};
    return formats::splitRecipients(recipientsText);
}

bool VoicemailDraft::writePackage(const QString& packagePath, const QByteArray& sender,
                                  QString* error) const {
    // Only the low quality goes when it is chosen: the high-quality file is gone before the package is made.
    if (lowQualityOnly) QFile::remove(m_highFile);
    formats::VoicemailPackageHeader header;
    header.sender = sender;
    header.subject = subject;
    // The length is truncated to whole seconds: 83045 ms becomes 83.
    header.lengthSeconds = qint32(m_lengthMs / 1000);
    header.recipients = recipients();
    if (header.recipients.isEmpty()) {
        if (error) *error = QStringLiteral("no recipient");
        return false;
    }
    // The package's folder is created first, so a path in a new directory can still be written.
    QDir().mkpath(QFileInfo(packagePath).absolutePath());
    return formats::writeVoicemailPackage(packagePath, header, m_lowFile,
                                          QFile::exists(m_highFile) ? m_highFile : QString(), error);
}

QList<QByteArray> chooserNames(const QList<QByteArray>& online, const QList<QByteArray>& offline) {
    QList<QByteArray> names;
    // Online names go in first, so when two tables hold the same name in different case, the
    // online spelling is kept; empty names are skipped.
    for (const QList<QByteArray>* table : {&online, &offline})
        for (const QByteArray& name : *table) {
            if (name.isEmpty()) continue;
            const bool known = std::any_of(names.begin(), names.end(), [&](const QByteArray& n) {
                return n.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (!known) names.append(name);
        }
    std::sort(names.begin(), names.end(), [](const QByteArray& a, const QByteArray& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names equal apart from case are ordered by their exact bytes, which keeps the sort order
        // total.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

} // namespace korvex::voicemail
