#pragma once

#include <QtGlobal>
#include <mutex>

namespace korvex::voice {

// How many packets more than the base a talk collects before it starts to play: the listener's own floor
// above the server's prebuffer. A talk that runs dry and goes on within a second was an underrun (the talker
// went on, the packet came late). Two underruns within ten seconds grow the margin by one packet, up to six;
// a minute without one shrinks it by one. Times are the injectable clock's milliseconds, passed in by the
// caller (the playback thread), so tests script arrivals on a manual clock.
class StartMargin {
public:
    static constexpr qint64 kResumeWithinMs = 1000;  // dry, then sound again within this: an underrun
    static constexpr qint64 kRepeatWithinMs = 10000; // a second underrun within this grows the margin
    static constexpr qint64 kQuietMs = 60000;        // no underrun for this long shrinks it
    static constexpr int kMaxPackets = 6;

    // The talk ran out of audio at `nowMs`.
    void ranDry(qint64 nowMs);
    // Audio is there again and a talk starts at `nowMs`: counts an underrun when it follows a dry run
    // closely. Returns true when it did.
    bool resumed(qint64 nowMs);
    // The extra packets, after any shrink the quiet time since the last underrun earned.
    int packets(qint64 nowMs);
    int underruns() const;
    // Playback was stopped (a talk of one's own, a codec change): what follows is no underrun.
    void stopped();

private:
    mutable std::mutex m_lock;
    int m_packets = 0;
    int m_underruns = 0;
    bool m_dry = false;
    qint64 m_dryAt = 0;
    qint64 m_lastUnderrun = -1; // -1: none since the margin last changed
    qint64 m_quietSince = 0;    // the last underrun or shrink
};

} // namespace korvex::voice
