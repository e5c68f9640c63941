/*
 * Keeps the start margin under one mutex: ranDry marks a run dry, resumed counts a resume within a
 * second as an underrun and grows the margin on a second one within ten seconds, and packets
 * applies the quiet-time shrink only when asked.
 */
#include "voice/StartMargin.h"

namespace korvex::voice {

void StartMargin::ranDry(qint64 nowMs) {
    std::lock_guard lock(m_lock);
    m_dry = true;
    m_dryAt = nowMs;
}

bool StartMargin::resumed(qint64 nowMs) {
    std::lock_guard lock(m_lock);
    const bool underrun = m_dry && nowMs - m_dryAt <= kResumeWithinMs;
    m_dry = false;
    if (!underrun) return false;
    ++m_underruns;
    if (m_lastUnderrun >= 0 && nowMs - m_lastUnderrun <= kRepeatWithinMs) {
        m_packets = std::min(m_packets + 1, kMaxPackets);
        m_lastUnderrun = -1; // the next growth needs two more
    } else {
        m_lastUnderrun = nowMs;
    }
    m_quietSince = nowMs;
    return true;
}

int StartMargin::packets(qint64 nowMs) {
    std::lock_guard lock(m_lock);
    // One packet per full quiet minute: margin 3, quiet since 0, asked at 150000 gives 1, quiet
    // since 120000.
    while (m_packets > 0 && nowMs - m_quietSince >= kQuietMs) {
        --m_packets;
        m_quietSince += kQuietMs;
    }
    return m_packets;
}

int StartMargin::underruns() const {
    std::lock_guard lock(m_lock);
    return m_underruns;
}

void StartMargin::stopped() {
    std::lock_guard lock(m_lock);
    m_dry = false;
}

} // namespace korvex::voice
