#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>

namespace korvex::platform {
class Timer;
}

namespace korvex::voice {

class RoomVoice;

// The input chosen for push-to-talk (the "PushToTalkKey" setting): a key or a mouse button.
struct PushToTalkInput {
    enum class Kind { Key, MouseButton };
    Kind kind = Kind::Key;
    int code = 0;          // Qt::Key or Qt::MouseButton
    bool modifier = false; // Ctrl: also part of every shortcut, so a press is held back first
    // An unknown setting is Ctrl, the default.
    static PushToTalkInput fromSetting(const QByteArray& value);
    bool operator==(const PushToTalkInput&) const = default;
};

// What the push-to-talk input does to the room's voice. A modifier key is also the first key of shortcuts
// (Ctrl+C, Ctrl+A: the letter follows 100 to 300 ms later), so its press starts capture at once but holds it
// back: only after kModifierHoldMs with no other input does the press ask for the mic and send; another key,
// a click or the release within that time drops what was captured. A function key or a mouse button talks at
// once. The window's panel feeds it the window's input.
class PushToTalk : public QObject {
    Q_OBJECT
public:
    static constexpr int kModifierHoldMs = 300;

    // setting: the current value of the setting, read at each press so that a change applies at once.
    PushToTalk(RoomVoice& voice, std::function<QByteArray()> setting, QObject* parent = nullptr);

    PushToTalkInput input() const;
    void pressed();
    void released();
    // Any other key, click or wheel turn while the input is down.
    void otherInput();
    // The window lost the keyboard: the release will not come.
    void focusLost();
    bool down() const { return m_down; }
    bool deciding() const;

private:
    void decided();

    RoomVoice& m_voice;
    std::function<QByteArray()> m_setting;
    platform::Timer* m_hold;
    bool m_down = false;
    bool m_dropped = false; // this press was a shortcut: its release does nothing
};

} // namespace korvex::voice
