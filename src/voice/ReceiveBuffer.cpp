/*
 * Keeps received bytes in m_data with a read offset m_start, so draining and cap drops advance the
 * offset instead of moving bytes. The array is compacted only when the consumed prefix grows
 * large, or reset when fully drained. Every method holds m_lock for its whole body.
 */
#include "voice/ReceiveBuffer.h"

namespace korvex::voice {

void ReceiveBuffer::setCap(qsizetype capBytes, int blockAlign) {
    std::lock_guard lock(m_lock);
    m_cap = capBytes;
    // A block align of 0 or less becomes 1, so the rounding in append stays defined.
    m_block = blockAlign > 0 ? blockAlign : 1;
}

qsizetype ReceiveBuffer::append(const QByteArray& bytes) {
    std::lock_guard lock(m_lock);
    m_data.append(bytes);
    qsizetype dropped = 0;
    const qsizetype size = m_data.size() - m_start;
    if (m_cap > 0 && size > m_cap) {
        // Rounds the excess up to whole blocks: with cap 1000, size 1100 and block 65, an excess
        // of 100 drops 130 bytes.
        dropped = (size - m_cap + m_block - 1) / m_block * m_block;
        dropped = std::min(dropped, size);
        m_start += dropped;
    }
    // Compacts only past 64 KiB and when the consumed prefix is over half the array, so copies
    // stay rare.
    if (m_start > 65536 && m_start * 2 > m_data.size()) {
        m_data.remove(0, m_start);
        m_start = 0;
    }
    return dropped;
}

QByteArray ReceiveBuffer::drain(qsizetype maxBytes) {
    std::lock_guard lock(m_lock);
    const qsizetype n = std::min(maxBytes, m_data.size() - m_start);
    if (n <= 0) return {};
    QByteArray out = m_data.mid(m_start, n);
    m_start += n;
    // When everything has been drained, the buffer resets at once instead of waiting to compact.
    if (m_start == m_data.size()) {
        m_data.clear();
        m_start = 0;
    }
    return out;
}

void ReceiveBuffer::clear() {
    std::lock_guard lock(m_lock);
    m_data.clear();
    m_start = 0;
}

qsizetype ReceiveBuffer::size() const {
    std::lock_guard lock(m_lock);
    return m_data.size() - m_start;
}

} // namespace korvex::voice
