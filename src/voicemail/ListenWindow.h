#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace korvex::platform {
class Timer;
}
namespace korvex::voice {
class WaveFilePlayer;
}

namespace korvex::voicemail {

// What a listen window shows about its message.
struct ListenDetails {
    QByteArray subject;
    QByteArray party; // the sender, or for a sent item all its recipients
    bool sentItem = false;
    QString lengthText; // "02:05"
    QString audioFile;
    qint32 n = 0; // inbox messages: the server's number
};

// "Listen to Voicemail": plays one message with a position slider; inbox messages can be answered and deleted
// from here. Freed when closed.
class ListenWindow : public QWidget {
    Q_OBJECT
public:
    explicit ListenWindow(ListenDetails details, QWidget* parent = nullptr);
    ~ListenWindow() override;

    const ListenDetails& details() const { return m_details; }
    // "Play": from the start of the file.
    void play();
    void stop();
    bool playing() const;
    // "m:ss.mmm", as the recorder shows its time.
    static QString timeText(qint64 ms);

    QLineEdit* subjectEdit;
    QLabel* partyLabel;
    QLineEdit* partyEdit;
    QLineEdit* lengthEdit;
    QPushButton* playButton;
    QPushButton* stopButton;
    QPushButton* exitButton;
    QPushButton* replyButton;
    QPushButton* deleteButton;
    QSlider* slider;
    QLabel* timeLabel;

signals:
    void replyRequested(const QByteArray& sender, const QByteArray& subject);
    // "Delete" was confirmed: the inbox entry and its audio go; the window closes itself.
    void deleteConfirmed(qint32 n);

private:
    void tick();
    void sliderReleased();
    void playFrom(qint64 ms);
    void playbackEnded();

    ListenDetails m_details;
    std::unique_ptr<voice::WaveFilePlayer> m_player;
    platform::Timer* m_timer;
    qint64 m_base = 0;
    bool m_dragging = false;
};

} // namespace korvex::voicemail
