#include "voicemail/ListenWindow.h"

#include "platform/Timer.h"
#include "session/ClientContext.h"
#include "session/Dialogs.h"
#include "voice/WaveFilePlayer.h"
#include "voicemail/RecordWindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace korvex::voicemail {

namespace {
constexpr int kTimerMs = 50;
using session::fromAnsi;
} // namespace

QString ListenWindow::timeText(qint64 ms) {
    if (ms < 0) ms = 0;
    return QString::asprintf("%d:%2.2d.%3.3d", int(ms / 60000), int(ms / 1000 % 60), int(ms % 1000));
}

ListenWindow::ListenWindow(ListenDetails details, QWidget* parent)
    : QWidget(parent, Qt::Window), m_details(std::move(details)),
      m_timer(new platform::Timer(kTimerMs, this)) {
    setWindowTitle(QStringLiteral("Listen to Voicemail"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto readOnly = [this](const QString& text) {
        auto* edit = new QLineEdit(text, this);
        edit->setReadOnly(true);
        return edit;
    };
    subjectEdit = readOnly(fromAnsi(m_details.subject));
    partyLabel =
        new QLabel(m_details.sentItem ? QStringLiteral("Recipient(s):") : QStringLiteral("From User:"), this);
    partyEdit = readOnly(fromAnsi(m_details.party));
    lengthEdit = readOnly(m_details.lengthText);
    playButton = new QPushButton(QStringLiteral("Play"), this);
    stopButton = new QPushButton(QStringLiteral("Stop"), this);
    exitButton = new QPushButton(QStringLiteral("Exit"), this);
    replyButton = new QPushButton(QStringLiteral("Reply"), this);
    deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    replyButton->setVisible(!m_details.sentItem);
    deleteButton->setVisible(!m_details.sentItem);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setEnabled(false);
    timeLabel = new QLabel(timeText(0), this);
    stopButton->setEnabled(false);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("Subject:"), this), 0, 0);
    fields->addWidget(subjectEdit, 0, 1);
    fields->addWidget(partyLabel, 1, 0);
    fields->addWidget(partyEdit, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("Message Length:"), this), 2, 0);
    fields->addWidget(lengthEdit, 2, 1);
    auto* position = new QHBoxLayout;
    position->addWidget(slider, 1);
    position->addWidget(timeLabel);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {playButton, stopButton, replyButton, deleteButton, exitButton})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(position);
    layout->addLayout(buttons);

    m_player = std::make_unique<voice::WaveFilePlayer>(voicemailAudioDevices()().playback);
    connect(m_player.get(), &voice::WaveFilePlayer::finished, this, &ListenWindow::playbackEnded);
    connect(m_timer, &platform::Timer::fired, this, &ListenWindow::tick);
    connect(playButton, &QPushButton::clicked, this, &ListenWindow::play);
    connect(stopButton, &QPushButton::clicked, this, &ListenWindow::stop);
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(replyButton, &QPushButton::clicked, this,
            [this] { emit replyRequested(m_details.party, m_details.subject); });
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        if (!session::dialogs().ask(session::DialogKind::Confirmation,
                                    QStringLiteral("Delete message - are you sure?")))
            return;
        stop();
        emit deleteConfirmed(m_details.n);
        close();
    });
    connect(slider, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(slider, &QSlider::sliderMoved, this, [this](int ms) { timeLabel->setText(timeText(ms)); });
    connect(slider, &QSlider::sliderReleased, this, &ListenWindow::sliderReleased);
}

ListenWindow::~ListenWindow() {
    m_timer->setEnabled(false);
    m_player->stop();
}

bool ListenWindow::playing() const {
    return m_player->playing();
}

void ListenWindow::play() {
    stopButton->setEnabled(true);
    playButton->setEnabled(false);
    QString error;
    if (!m_player->open(m_details.audioFile, &error)) {
        session::showMessage(session::DialogKind::Error, error);
        stopButton->setEnabled(false);
        playButton->setEnabled(true);
        return;
    }
    slider->setMaximum(int(qMin<qint64>(m_player->lengthMs(), INT_MAX)));
    slider->setValue(0);
    slider->setEnabled(true);
    playFrom(0);
}

void ListenWindow::playFrom(qint64 ms) {
    m_base = ms;
    QString error;
    if (!m_player->play(ms, &error)) {
        session::showMessage(session::DialogKind::Error, error);
        playbackEnded();
        return;
    }
    m_timer->setEnabled(true);
}

void ListenWindow::stop() {
    m_timer->setEnabled(false);
    m_player->stop();
    stopButton->setEnabled(false);
    playButton->setEnabled(true);
}

void ListenWindow::tick() {
    const qint64 at = m_player->positionMs();
    if (!m_dragging) slider->setValue(int(qMin<qint64>(at, INT_MAX)));
    timeLabel->setText(timeText(at));
}

void ListenWindow::sliderReleased() {
    m_dragging = false;
    if (m_player->playing()) playFrom(slider->value());
}

void ListenWindow::playbackEnded() {
    m_timer->setEnabled(false);
    tick();
    stopButton->setEnabled(false);
    playButton->setEnabled(true);
}

} // namespace korvex::voicemail
