#include "voicemail/RecordWindow.h"

#include "contacts/ContactList.h"
#include "formats/VoicemailPackage.h"
#include "net/Clock.h"
#include "platform/AppPaths.h"
#include "platform/Timer.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "shell/Keyboard.h"
#include "shell/Skin.h"
#include "transfer/TransferQueue.h"
#include "transfer/Transfers.h"
#include "voice/RoomVoice.h"
#include "voice/VoicemailRecorder.h"
#include "voice/WaveFile.h"
#include "voice/WaveFilePlayer.h"
#include "voicemail/SelectRecipientsDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QVBoxLayout>

namespace korvex::voicemail {

namespace {

// The ticks of the open recorders: two windows opened within the same millisecond must not share (and
// delete) each other's working files.
QSet<QString>& ticksInUse() {
    static QSet<QString> ticks;
    return ticks;
}

QString takeTick() {
    qint64 tick = net::Clock::currentMs();
    while (ticksInUse().contains(QString::number(tick)))
        ++tick;
    ticksInUse().insert(QString::number(tick));
    return QString::number(tick);
}

QString workingFile(const session::ClientContext& ctx, const char* kind, const QString& tick) {
    return platform::AppPaths::pathIn(ctx.settings.appDir, QStringLiteral("Data")) + "/" +
           QString::fromLatin1(kind) + tick + ".wav";
}

void showError(const QString& text) {
    session::dialogs().ask(session::DialogKind::Error, text);
}

} // namespace

std::function<voice::AudioDevices()>& voicemailAudioDevices() {
    // The devices room voice uses (the sound server, or none with KORVEX_NO_SOUND) unless a test says
    // otherwise.
    static std::function<voice::AudioDevices()> factory = [] { return voice::roomAudioDevices()(); };
    return factory;
}

RecordWindow::RecordWindow(session::ClientContext& ctx, QByteArray recipient, QByteArray replySubject,
                           bool reply, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_tick(takeTick()),
      m_draft(workingFile(ctx, "msghi", m_tick), workingFile(ctx, "msglo", m_tick)),
      m_meterTimer(new platform::Timer(kTimerMs, this)),
      m_playbackTimer(new platform::Timer(kTimerMs, this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    shell::closeOnEscape(this);
    setWindowTitle(reply ? QStringLiteral("Reply to Voicemail") : QStringLiteral("New VoiceMail"));

    recordButton = new QPushButton(QStringLiteral("Record"), this);
    stopButton = new QPushButton(QStringLiteral("Stop"), this);
    playButton = new QPushButton(QStringLiteral("Play"), this);
    sendButton = new QPushButton(QStringLiteral("Send Voicemail Message"), this);
    exitButton = new QPushButton(QStringLiteral("Exit"), this);
    recipientsButton = new QPushButton(QStringLiteral("..."), this);
    recipientsButton->setToolTip(QStringLiteral("Select recipients"));
    recipientsBox = new QPlainTextEdit(this);
    recipientsBox->setPlainText(session::fromAnsi(recipient));
    recipientsBox->setMaximumHeight(60);
    recipientsBox->viewport()->installEventFilter(this);
    subjectEdit = new QLineEdit(this);
    subjectEdit->setMaxLength(formats::kPackageSubjectLength);
    subjectEdit->setText(session::fromAnsi(reply ? voicemail::replySubject(replySubject) : replySubject));
    lowQualityBox =
        new QCheckBox(QStringLiteral("Send low quality voice message (for low speed/dial up)"), this);
    allUsersBox = new QCheckBox(QStringLiteral("All Users"), this);
    positionSlider = new QSlider(Qt::Horizontal, this);
    positionSlider->setRange(0, 0);
    timeLabel = new QLabel(this);
    statusLabel = new QLabel(this);
    statusLabel->setWordWrap(true);
    levelMeter = new QProgressBar(this);
    levelMeter->setRange(0, 100);
    levelMeter->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("To:"), this), 0, 0, Qt::AlignTop);
    form->addWidget(recipientsBox, 0, 1);
    form->addWidget(recipientsButton, 0, 2, Qt::AlignTop);
    form->addWidget(allUsersBox, 1, 1);
    form->addWidget(new QLabel(QStringLiteral("Subject:"), this), 2, 0);
    form->addWidget(subjectEdit, 2, 1, 1, 2);
    layout->addLayout(form);
    layout->addWidget(levelMeter);
    layout->addWidget(statusLabel);
    auto* position = new QHBoxLayout;
    position->addWidget(positionSlider, 1);
    position->addWidget(timeLabel);
    layout->addLayout(position);
    auto* transport = new QHBoxLayout;
    transport->addWidget(recordButton);
    transport->addWidget(stopButton);
    transport->addWidget(playButton);
    transport->addStretch();
    layout->addLayout(transport);
    layout->addWidget(lowQualityBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(sendButton);
    buttons->addWidget(exitButton);
    layout->addLayout(buttons);

    connect(recordButton, &QPushButton::clicked, this, &RecordWindow::record);
    connect(stopButton, &QPushButton::clicked, this, &RecordWindow::stop);
    connect(playButton, &QPushButton::clicked, this, &RecordWindow::play);
    connect(sendButton, &QPushButton::clicked, this, &RecordWindow::send);
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(recipientsButton, &QPushButton::clicked, this, &RecordWindow::chooseRecipients);
    connect(positionSlider, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(positionSlider, &QSlider::sliderMoved, this,
            [this](int ms) { timeLabel->setText(recordedTimeText(ms)); });
    connect(positionSlider, &QSlider::sliderReleased, this, [this] {
        m_dragging = false;
        if (m_draft.mode() != VoicemailDraft::Mode::Playing) return;
        QString why;
        if (!m_player->play(positionSlider->value(), &why)) {
            stop();
            showError(why);
        }
    });

    // Only the service's two staff accounts may address everybody.
    const bool mayAll = mayAddressAllUsers(ctx.state.ownNick);
    allUsersBox->setVisible(mayAll);
    allUsersBox->setChecked(false);
    lowQualityBox->setChecked(!ctx.settings.highSpeed);
    timeLabel->setText(recordedTimeText(0));

    voice::AudioDevices devices = voicemailAudioDevices()();
    m_recorder = std::make_unique<voice::VoicemailRecorder>(ctx.settings.appDir, std::move(devices.capture));
    m_player = std::make_unique<voice::WaveFilePlayer>(std::move(devices.playback));
    connect(m_recorder.get(), &voice::VoicemailRecorder::limitReached, this, [this] {
        stop();
        // The recording ended without the user's Stop: he is told why, or he would speak on into nothing.
        session::showMessage(session::DialogKind::Information, QString::fromLatin1(kLimitReachedText));
    });
    connect(m_recorder.get(), &voice::VoicemailRecorder::captureError, this, &RecordWindow::captureFailed);
    connect(m_recorder.get(), &voice::VoicemailRecorder::deviceChanged, this, [this](const QString& device) {
        statusLabel->setText(QStringLiteral("The microphone is now \"%1\".").arg(device));
    });
    connect(m_recorder.get(), &voice::VoicemailRecorder::nothingRecorded, this, [this] {
        const bool kept = QFile::exists(m_draft.highFile());
        statusLabel->setText(QString::fromLatin1(kNothingRecordedText) +
                             (kept ? QStringLiteral(" The previous recording is kept.") : QString()));
        session::showMessage(session::DialogKind::Warning, statusLabel->text());
    });
    connect(m_player.get(), &voice::WaveFilePlayer::finished, this, &RecordWindow::playbackFinished);
    connect(m_meterTimer, &platform::Timer::fired, this, &RecordWindow::showMeter);
    connect(m_playbackTimer, &platform::Timer::fired, this, &RecordWindow::showPlayback);

    deleteWorkingFiles();
    showButtons();
    // The device runs from now on, so the meter moves before anything is recorded.
    QString why;
    if (!m_recorder->setFormats(kHighQualityCodec, kLowQualityCodec, &why) ||
        !m_recorder->startMonitoring(&why))
        session::showMessage(session::DialogKind::Error, why);
    else
        m_meterTimer->setEnabled(true);
}

RecordWindow::~RecordWindow() {
    m_meterTimer->setEnabled(false);
    m_playbackTimer->setEnabled(false);
    m_player.reset();
    m_recorder.reset();
    deleteWorkingFiles();
    ticksInUse().remove(m_tick);
}

void RecordWindow::deleteWorkingFiles() {
    for (const QString& path : {m_draft.highFile(), m_draft.lowFile()}) {
        QFile::remove(path);
        QFile::remove(voice::VoicemailRecorder::partPath(path));
    }
}

void RecordWindow::captureFailed(const QString& message) {
    statusLabel->setText(QStringLiteral("The microphone cannot record: %1").arg(message));
    // A take in progress ends here with what it has; the device starts afresh at the next "Record".
    if (m_draft.mode() == VoicemailDraft::Mode::Recording) stop();
    session::showMessage(session::DialogKind::Error, statusLabel->text());
}

void RecordWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    shell::applySkin(this, m_ctx);
}

void RecordWindow::closeEvent(QCloseEvent* event) {
    m_meterTimer->setEnabled(false);
    m_playbackTimer->setEnabled(false);
    m_player->stop();
    m_recorder->stop();
    QWidget::closeEvent(event);
}

bool RecordWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == recipientsBox->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        chooseRecipients();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RecordWindow::showButtons() {
    const VoicemailDraft::Buttons& b = m_draft.buttons();
    recordButton->setEnabled(b.record);
    stopButton->setEnabled(b.stop);
    playButton->setEnabled(b.play);
    sendButton->setEnabled(b.send);
    positionSlider->setEnabled(b.slider);
}

void RecordWindow::showMeter() {
    levelMeter->setValue(int(m_recorder->level() * 100));
    if (m_recorder->recording()) timeLabel->setText(recordedTimeText(m_recorder->recordedMs()));
}

void RecordWindow::showPlayback() {
    const qint64 at = m_player->positionMs();
    if (!m_dragging) positionSlider->setValue(int(at));
    timeLabel->setText(recordedTimeText(at));
}

void RecordWindow::record() {
    if (m_recorder->recording()) return;
    // The files are written afresh: the player lets go of the old recording first.
    m_playbackTimer->setEnabled(false);
    m_player->close();
    QString why;
    statusLabel->clear();
    if (!m_recorder->startRecording(m_draft.highFile(), m_draft.lowFile(), &why)) {
        statusLabel->setText(QStringLiteral("The microphone cannot record: %1").arg(why));
        showError(why);
        // The previous take stays playable.
        if (QFile::exists(m_draft.highFile())) m_player->open(m_draft.highFile(), nullptr);
        return;
    }
    m_draft.recordingStarted();
    timeLabel->setText(recordedTimeText(0));
    m_meterTimer->setEnabled(true);
    showButtons();
}

void RecordWindow::stop() {
    m_meterTimer->setEnabled(false);
    m_playbackTimer->setEnabled(false);
    const bool wasRecording = m_draft.mode() == VoicemailDraft::Mode::Recording;
    m_recorder->stop();
    m_player->stop();
    levelMeter->setValue(0);
    if (wasRecording) {
        // The recording's own length (its frame count), not what the encoder padded it to.
        const auto info = voice::readWaveFileInfo(m_draft.highFile(), nullptr);
        const qint64 length = info ? info->durationMs : 0;
        QString why;
        if (!m_player->open(m_draft.highFile(), &why)) session::showMessage(session::DialogKind::Error, why);
        m_draft.recordingStopped(length);
        timeLabel->setText(recordedTimeText(length));
        positionSlider->setRange(0, int(length));
        positionSlider->setValue(0);
    } else {
        m_draft.playbackStopped();
    }
    showButtons();
}

void RecordWindow::play() {
    if (m_draft.mode() == VoicemailDraft::Mode::Playing) return;
    const int from = positionSlider->value() >= positionSlider->maximum() ? 0 : positionSlider->value();
    QString why;
    if (!m_player->play(from, &why)) {
        showError(why);
        return;
    }
    m_draft.playbackStarted();
    m_playbackTimer->setEnabled(true);
    showButtons();
}

void RecordWindow::playbackFinished() {
    m_playbackTimer->setEnabled(false);
    showPlayback();
    m_draft.playbackStopped();
    showButtons();
}

SelectRecipientsDialog* RecordWindow::chooseRecipients() {
    if (recipientsDialog) {
        recipientsDialog->raise();
        return recipientsDialog;
    }
    const contacts::ContactList& list = contacts::ContactList::of(m_ctx);
    const QList<QByteArray> names =
        chooserNames(list.onlineUsers.columnValues("Name"), list.offlineContacts.columnValues("Name"));
    auto* dialog = new SelectRecipientsDialog(names, session::toAnsi(recipientsBox->toPlainText()), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { recipientsBox->setPlainText(session::fromAnsi(dialog->recipientBoxText())); });
    recipientsDialog = dialog;
    dialog->open();
    return dialog;
}

void RecordWindow::takeInput() {
    m_draft.recipientsText = session::toAnsi(recipientsBox->toPlainText());
    m_draft.subject = session::toAnsi(subjectEdit->text());
    m_draft.allUsers = !allUsersBox->isHidden() && allUsersBox->isChecked();
    m_draft.lowQualityOnly = lowQualityBox->isChecked();
}

void RecordWindow::send() {
    takeInput();
    if (const SendProblem problem = m_draft.sendProblem(); problem != SendProblem::None) {
        session::dialogs().ask(session::DialogKind::Warning, sendProblemText(problem));
        if (problem == SendProblem::NoSubject) subjectEdit->setFocus();
        return;
    }
    // An offer made now would never reach the server, and the row would wait for an answer for ever: the
    // window stays open with its recording until the connection is back.
    if (!m_ctx.canSend()) {
        session::dialogs().ask(session::DialogKind::Warning,
                               QString::fromLatin1(session::kNotSentNotConnected));
        return;
    }
    m_player->close();
    m_recorder->stop();
    const QString folder = platform::AppPaths::pathIn(m_ctx.settings.appDir, QStringLiteral("Data/Temp"));
    const QString package =
        formats::voicemailPackagePath(folder, m_ctx.state.ownNick, net::Clock::currentDateTime());
    QString why;
    if (!m_draft.writePackage(package, m_ctx.state.ownNick, &why)) {
        QFile::remove(package);
        showError(QStringLiteral("Could not create the voicemail package! Error: ") + why);
        return;
    }
    transfer::TransferQueue& queue = transfer::transferQueue(m_ctx);
    const auto outcome = queue.queueFile(package, transfer::kVoicemailParty);
    if (outcome != transfer::TransferQueue::QueueOutcome::Queued &&
        outcome != transfer::TransferQueue::QueueOutcome::AlreadyQueued) {
        QFile::remove(package);
        session::dialogs().ask(
            session::DialogKind::Warning,
            transfer::TransferQueue::queueProblem(outcome, package, transfer::kVoicemailParty));
        return;
    }
    m_packagePath = package;
    close();
}

} // namespace korvex::voicemail
