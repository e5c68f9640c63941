#pragma once

#include "voice/RoomVoice.h"
#include "voicemail/VoicemailDraft.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace korvex::session {
class ClientContext;
}
namespace korvex::platform {
class Timer;
}
namespace korvex::voice {
class VoicemailRecorder;
class WaveFilePlayer;
} // namespace korvex::voice

namespace korvex::voicemail {

class SelectRecipientsDialog;

// Said when a take ended without a single sample from the microphone.
inline constexpr char kNothingRecordedText[] = "Nothing was recorded: the microphone gave no sound.";

// Where voicemails are recorded and played: the sound server, or the null devices when
// KORVEX_NO_SOUND is set. Tests put their own devices here.
std::function<voice::AudioDevices()>& voicemailAudioDevices();

// "New VoiceMail" (or "Reply to Voicemail"): records one message in both qualities at once, plays it back,
// and sends it as a package to the server's voicemail store through the transfer queue. Several may be open;
// each is freed when closed and deletes its two working files.
class RecordWindow : public QWidget {
    Q_OBJECT
public:
    RecordWindow(session::ClientContext& ctx, QByteArray recipient = {}, QByteArray replySubject = {},
                 bool reply = false, QWidget* parent = nullptr);
    ~RecordWindow() override;

    static constexpr int kTimerMs = 50;
    static constexpr char kLimitReachedText[] =
        "The recording reached its limit of 4 minutes and was stopped. You can listen to it and send it.";

    void record();
    void stop();
    void play();
    void send();
    // Opens the recipient chooser (window-modal); OK writes the checked names into the recipient box.
    SelectRecipientsDialog* chooseRecipients();

    const VoicemailDraft& draft() const { return m_draft; }
    voice::VoicemailRecorder& recorder() { return *m_recorder; }
    voice::WaveFilePlayer& player() { return *m_player; }
    // The package made by the last successful send.
    const QString& packagePath() const { return m_packagePath; }

    QPushButton* recordButton;
    QPushButton* stopButton;
    QPushButton* playButton;
    QPushButton* sendButton;
    QPushButton* exitButton;
    QPushButton* recipientsButton;
    QPlainTextEdit* recipientsBox;
    QLineEdit* subjectEdit;
    QCheckBox* lowQualityBox;
    QCheckBox* allUsersBox;
    QSlider* positionSlider;
    QLabel* timeLabel;
    // What happened to the microphone (moved to another device, failed); empty while all is well.
    QLabel* statusLabel;
    QProgressBar* levelMeter;
    QPointer<SelectRecipientsDialog> recipientsDialog;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeInput();
    void showButtons();
    void showMeter();
    void showPlayback();
    void playbackFinished();
    void deleteWorkingFiles();
    void captureFailed(const QString& message);

    session::ClientContext& m_ctx;
    QString m_tick;
    VoicemailDraft m_draft;
    std::unique_ptr<voice::VoicemailRecorder> m_recorder;
    std::unique_ptr<voice::WaveFilePlayer> m_player;
    platform::Timer* m_meterTimer;    // the level meter and the recorded time while the device runs
    platform::Timer* m_playbackTimer; // the slider and the time while playing
    bool m_dragging = false;
    QString m_packagePath;
};

} // namespace korvex::voicemail
