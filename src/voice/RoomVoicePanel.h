#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace korvex::rooms {
class RoomWindow;
}

namespace korvex::voice {

class PushToTalk;
class RoomVoice;

// The small square-or-circle light of the receive buffer: square while collecting the prebuffer, circle while
// playing; lime, yellow or red by how full the buffer is.
class BufferLight : public QWidget {
    Q_OBJECT
public:
    explicit BufferLight(QWidget* parent = nullptr);
    void setState(bool circle, QColor colour);
    bool circle() const { return m_circle; }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_circle = false;
    QColor m_colour = Qt::red;
};

// The audio row of the media room window's "My Audio/Video" panel: the voice (listen) button, the talk
// button with push-to-talk (the input the settings choose, while the room window is active), the hand
// button, the echo buttons, the mixer button, the sound connection's state, the buffer light, the voice type
// label and the floor line (who holds the mic, the own hand's place). It shows what the room's RoomVoice
// says and calls its operations.
class RoomVoicePanel : public QWidget {
    Q_OBJECT
public:
    RoomVoicePanel(RoomVoice& voice, rooms::RoomWindow& window);
    ~RoomVoicePanel() override;

    QToolButton* talkButton() const { return m_talk; }
    QToolButton* handButton() const { return m_hand; }
    QToolButton* voiceButton() const { return m_voiceButton; }
    QToolButton* echoButton() const { return m_echo; }
    QLabel* typeLabel() const { return m_typeLabel; }
    QLabel* floorLabel() const { return m_floorLabel; }
    PushToTalk& pushToTalk() const { return *m_pushToTalk; }
    QLabel* soundState() const { return m_soundState; }
    BufferLight* bufferLight() const { return m_light; }
    QSlider* micVolume() const { return m_micVolume; }
    QSlider* speakerVolume() const { return m_speakerVolume; }

    // What to run for "Echo Setup" (the echo set-up window) and "Mixer setup" (the desktop's recording
    // mixer).
    std::function<void()> openEchoSetup;
    std::function<void()> openMixer;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshBuffer();

    RoomVoice& m_voice;
    rooms::RoomWindow& m_window;
    QToolButton* m_voiceButton;
    QToolButton* m_talk;
    QToolButton* m_hand;
    QToolButton* m_echo;
    QToolButton* m_echoSetup;
    QToolButton* m_mixer;
    QLabel* m_soundState;
    QLabel* m_typeLabel;
    QLabel* m_floorLabel;
    BufferLight* m_light;
    QSlider* m_micVolume;
    QSlider* m_speakerVolume;
    QWidget* m_audioRow;
    PushToTalk* m_pushToTalk;
    bool m_shownWanted = false; // the voice button's icon drawn for this state
};

} // namespace korvex::voice
