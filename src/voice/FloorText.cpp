/*
 * Turns a FloorView into three strings: the status line, the reason the talk button is disabled
 * and the hand button's hint. Each function reads only the view's fields and tests them in a fixed
 * order, so the earliest matching case wins and a new case must be placed with that order in mind.
 */
#include "voice/FloorText.h"

#include "session/ClientContext.h"

namespace korvex::voice {

namespace {

QString holderName(const FloorView& f) {
    return session::fromAnsi(f.holder);
}

// Callers use it only while handPlace is positive; a place of 2 gives "Your hand is up: number 2
// in the queue."
QString handPlaceText(const FloorView& f) {
    return QStringLiteral("Your hand is up: number %1 in the queue.").arg(f.handPlace);
}

} // namespace

QString floorText(const FloorView& f) {
    // ownMic is tested before the holder name, so the user never sees his own name; only an empty
    // holder with ownMic false reads as a free mic.
    QString text = f.ownMic              ? QStringLiteral("You hold the mic.")
                   : !f.holder.isEmpty() ? QStringLiteral("%1 holds the mic.").arg(holderName(f))
                                         : QStringLiteral("The mic is free.");
    // For example, handPlace 3 with a free mic gives "The mic is free. Your hand is up: number 3
    // in the queue."
    if (f.handPlace > 0) text += ' ' + handPlaceText(f);
    return text;
}

QString disabledTalkHint(const FloorView& f) {
    // The account and connection checks come first, so they hide any reason based on the voice
    // type.
    if (!f.voiceAllowed) return QStringLiteral("Voice is disabled for your account.");
    if (!f.soundOn) return QStringLiteral("There is no sound connection to the room.");
    const QString queued = f.handPlace > 0 ? ' ' + handPlaceText(f) : QString();
    // In free voice ("1") there is no queue, so the queued sentence is not appended here even
    // while a hand is up.
    if (f.voiceType == "1") {
        if (!f.holder.isEmpty() && !f.ownMic)
            return QStringLiteral("%1 holds the mic; you can talk once it is free.").arg(holderName(f));
        return QStringLiteral("Free voice: wait until the mic is free.");
    }
    if (f.voiceType == "2") {
        // Modes "2" and "3" append the queue place; the advice to raise a hand appears only while
        // the hand is down.
        return (f.handPlace > 0 ? QStringLiteral("Admin controlled voice: a moderator gives the mic.")
                                : QStringLiteral("Admin controlled voice: a moderator gives the mic; raise "
                                                 "your hand to ask for it.")) +
               queued;
    }
    if (f.voiceType == "3") {
        return (f.handPlace > 0 ? QStringLiteral("Auto voice: the mic goes to the raised hands in turn.")
                                : QStringLiteral("Auto voice: raise your hand to queue for the mic.")) +
               queued;
    }
    // Any other voiceType ends here, including the empty one before the server announces it.
    return QStringLiteral("The room has not announced its voice type yet.");
}

QString handHint(const FloorView& f) {
    if (!f.voiceAllowed) return QStringLiteral("Voice is disabled for your account.");
    // ownMic is tested before handPlace, so a holder whose hand is still up gets this text rather
    // than "Lower Hand".
    if (f.ownMic) return QStringLiteral("You hold the mic: there is nothing to queue for.");
    if (f.handPlace > 0) return QStringLiteral("Lower Hand (number %1 in the queue)").arg(f.handPlace);
    return QStringLiteral("Set Hand");
}

} // namespace korvex::voice
