#pragma once

#include <QByteArray>
#include <QString>

namespace korvex::voice {

// What the room's floor looks like from the user's seat: enough to say who holds the mic, where the own hand
// stands in the queue and why the talk button cannot be pressed.
struct FloorView {
    QByteArray voiceType; // "1", "2", "3"; empty until the server announces one
    QByteArray holder;    // the mic holder's name; empty when the mic is free
    bool ownMic = false;  // the holder is the user himself
    int handPlace = 0;    // the own hand's place among the raised hands, from 1; 0 while it is down
    bool voiceAllowed = true;
    bool soundOn = true;
};

// "You hold the mic.", "bob holds the mic." or "The mic is free.", followed by the own hand's place.
QString floorText(const FloorView& floor);
// The talk button's hint while it is disabled: the reason it is.
QString disabledTalkHint(const FloorView& floor);
// The hand button's hint: what a press does now, or why it does nothing.
QString handHint(const FloorView& floor);

} // namespace korvex::voice
