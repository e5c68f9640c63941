/*
 * Reads the push-to-talk setting and turns presses, releases and other input into RoomVoice
 * hold-back calls. Every press starts hold-back. A non-modifier input confirms at once, while a
 * modifier arms the single-shot m_hold timer, which confirms only if the input is still down when
 * it fires. otherInput during that wait discards the capture and marks the press dropped, so its
 * release sends nothing.
 */
#include "voice/PushToTalk.h"

#include "platform/Timer.h"
#include "voice/RoomVoice.h"

namespace korvex::voice {

PushToTalkInput PushToTalkInput::fromSetting(const QByteArray& value) {
    const QByteArray v = value.trimmed().toUpper();
    // "F5" gives Qt::Key_F1 + 4; "F13" or "FX" fails the range or number check and falls through
    // to the mouse names, then to Ctrl.
    if (v.size() >= 2 && v[0] == 'F') {
        bool ok = false;
        const int n = v.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 12) return {Kind::Key, Qt::Key_F1 + n - 1, false};
    }
    if (v == "MOUSEMIDDLE") return {Kind::MouseButton, int(Qt::MiddleButton), false};
    if (v == "MOUSEBACK") return {Kind::MouseButton, int(Qt::BackButton), false};
    if (v == "MOUSEFORWARD") return {Kind::MouseButton, int(Qt::ForwardButton), false};
    return {Kind::Key, Qt::Key_Control, true};
}

PushToTalk::PushToTalk(RoomVoice& voice, std::function<QByteArray()> setting, QObject* parent)
    : QObject(parent), m_voice(voice), m_setting(std::move(setting)),
      m_hold(new platform::Timer(kModifierHoldMs, this)) {
    m_hold->setSingleShot(true);
    connect(m_hold, &platform::Timer::fired, this, [this] {
        // Confirms only while the press lasts, in case the press ended before the timer's firing
        // was handled.
        if (m_down) m_voice.holdBackConfirm();
    });
}

PushToTalkInput PushToTalk::input() const {
    return PushToTalkInput::fromSetting(m_setting ? m_setting() : QByteArray());
}

bool PushToTalk::deciding() const {
    return m_hold->enabled();
}

void PushToTalk::pressed() {
    // Repeated presses while already down, such as key auto-repeat, are ignored.
    if (m_down) return;
    m_down = true;
    m_dropped = false;
    // Capture starts on every press; only the confirm or discard decides whether it is sent.
    m_voice.holdBackStart();
    if (input().modifier)
        m_hold->setEnabled(true);
    else
        m_voice.holdBackConfirm();
}

void PushToTalk::decided() {
    m_hold->setEnabled(false);
}

void PushToTalk::released() {
    if (!m_down) return;
    m_down = false;
    decided();
    // A dropped press already discarded its capture, so its release must not send.
    if (m_dropped) return;
    m_voice.pushToTalkReleased();
}

void PushToTalk::otherInput() {
    // Acts only while the modifier's wait is running; after confirmation, other keys no longer
    // cancel the talk.
    if (!m_down || !deciding()) return;
    decided();
    m_dropped = true;
    m_voice.holdBackDiscard();
}

void PushToTalk::focusLost() {
    released();
}

} // namespace korvex::voice
