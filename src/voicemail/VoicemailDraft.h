#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace korvex::voicemail {

// The two accounts of the service's staff that may send one voicemail to every user ("All Users"); compared
// without regard to case.
inline constexpr const char* kAllUsersAccounts[] = {"korvex", "sysadmin"};
bool mayAddressAllUsers(const QByteArray& nick);

// The recipient that stands for every user of the service.
inline constexpr char kAllUsersRecipient[] = "(all)";
// The formats of the two recordings.
inline constexpr char kHighQualityCodec[] = "MP3_56_24000S";
inline constexpr char kLowQualityCodec[] = "GSM1";

// Why a voicemail cannot be sent yet, in the order the checks are made.
enum class SendProblem { None, NothingRecorded, NoRecipient, NoSubject, NoRecording };
// The warning for a problem (empty for None).
QString sendProblemText(SendProblem problem);

// The subject of a reply: "Re: " before the message's subject, once; a subject that is a reply already keeps
// its one "Re:" (any case). At most the subject's 120 characters.
QByteArray replySubject(const QByteArray& subject);

// Recorded time as the recorder shows it: minutes, seconds and milliseconds, "0:00.000".
QString recordedTimeText(qint64 ms);

// The recorder window's state without its widgets: what is typed and chosen, what was recorded, which
// buttons may be used, and the checks and the package of "Send".
class VoicemailDraft {
public:
    enum class Mode { Idle, Recording, Stopped, Playing };
    struct Buttons {
        bool record = true, stop = false, play = false, send = true, slider = false;
    };

    VoicemailDraft(QString highFile, QString lowFile)
        : m_highFile(std::move(highFile)), m_lowFile(std::move(lowFile)) {}

    const QString& highFile() const { return m_highFile; }
    const QString& lowFile() const { return m_lowFile; }

    // ---- what the user typed and chose
    QByteArray recipientsText; // the recipient box, names separated by ","
    QByteArray subject;
    bool allUsers = false;
    bool lowQualityOnly = false;

    // ---- the recording and the buttons
    void recordingStarted();
    // A recording ended (Stop or the limit); lengthMs: the high-quality file's length, the slider's range.
    void recordingStopped(qint64 lengthMs);
    void playbackStarted();
    // Playback ended by itself or by Stop.
    void playbackStopped();
    Mode mode() const { return m_mode; }
    bool recorded() const { return m_recorded; }
    qint64 lengthMs() const { return m_lengthMs; }
    const Buttons& buttons() const { return m_buttons; }

    // ---- sending
    // The first check that fails, in the order the user is told.
    SendProblem sendProblem() const;
    // "(all)" for "All Users", else the recipient box's names.
    QList<QByteArray> recipients() const;
    // Writes the package (the high-quality file is deleted first when only the low quality is to be sent).
    bool writePackage(const QString& packagePath, const QByteArray& sender, QString* error) const;

private:
    QString m_highFile, m_lowFile;
    Mode m_mode = Mode::Idle;
    bool m_recorded = false;
    qint64 m_lengthMs = 0;
    Buttons m_buttons;
};

// The chooser's list: the names of both contact tables, each once (case ignored), sorted without regard to
// case.
QList<QByteArray> chooserNames(const QList<QByteArray>& online, const QList<QByteArray>& offline);

} // namespace korvex::voicemail
