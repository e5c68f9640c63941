/*
 * Writes and reads the seven-digit length framing. prefixLength puts the zero-padded length in
 * front of a body. FrameAssembler::feed keeps m_frameLen and m_frameBuf between reads: it first
 * collects a header, which may be split across reads, then the body. It hands each complete body
 * to deliverBody, which clears that state before calling the handler and catches anything the
 * handler throws.
 */
#include "Frame.h"

#include <QDebug>

#include <exception>

namespace korvex::net {

QByteArray prefixLength(const QByteArray& text) {
    QByteArray header = QByteArray::number(text.size());
    // Example: a 42-byte text gets the header "0000042". A length of eight digits or more gets no
    // padding and is not shortened either.
    if (header.size() < kFrameHeaderSize) header.prepend(kFrameHeaderSize - header.size(), '0');
    return header + text;
}

namespace {
// Value of a seven-digit header, or 0 when any byte is not a digit.
int headerValue(const char* p) {
    int value = 0;
    for (int i = 0; i < kFrameHeaderSize; ++i) {
        // Zero is also the failure value, so both "0000000" and a header with a non-digit byte
        // make feed return BadHeader.
        if (p[i] < '0' || p[i] > '9') return 0;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}
} // namespace

void FrameAssembler::reset() {
    m_frameLen = 0;
    m_frameBuf.clear();
}

void FrameAssembler::deliverBody(const QByteArray& body, const Deliver& deliver) {
    // The state is cleared first so a handler that throws cannot leave a half-delivered frame behind.
    m_frameLen = 0;
    m_frameBuf.clear();
    try {
        deliver(body);
    } catch (const std::exception& e) {
        qWarning("frame handler failed: %s", e.what());
    } catch (...) {
        qWarning("frame handler failed");
    }
}

FrameAssembler::Status FrameAssembler::feed(const QByteArray& chunk, const Deliver& deliver,
                                            const std::function<bool()>& keepGoing) {
    qsizetype pos = 0;
    const qsizetype size = chunk.size();
    while (pos < size) {
        if (m_frameLen == 0) {
            const qsizetype kept = m_frameBuf.size();
            // With fewer than seven header bytes in all, every byte is kept in m_frameBuf, which
            // then holds the start of a header rather than body bytes.
            if (kept + (size - pos) < kFrameHeaderSize) {
                m_frameBuf.append(chunk.constData() + pos, size - pos);
                return Status::Ok;
            }
            char header[kFrameHeaderSize];
            // The first kept bytes of the header come from the earlier read, and the rest from
            // this chunk. Example: with 3 bytes kept, 4 are taken here.
            const qsizetype fromChunk = kFrameHeaderSize - kept;
            std::copy_n(m_frameBuf.constData(), kept, header);
            std::copy_n(chunk.constData() + pos, fromChunk, header + kept);
            pos += fromChunk;
            m_frameBuf.clear();
            m_frameLen = headerValue(header);
            if (m_frameLen == 0) return Status::BadHeader;
            // A header that ends the read keeps its length: the body follows in the next read.
            if (pos == size) return Status::Ok;
            const qsizetype available = size - pos;
            if (available < m_frameLen) {
                // The reservation is capped at 1 MiB, so a large announced length does not
                // allocate its whole size up front; append grows the buffer as bytes arrive.
                m_frameBuf.reserve(std::min<qsizetype>(m_frameLen, 1 << 20));
                m_frameBuf.append(chunk.constData() + pos, available);
                return Status::Ok;
            }
            const QByteArray body = chunk.mid(pos, m_frameLen);
            pos += m_frameLen;
            deliverBody(body, deliver);
        } else {
            const qsizetype missing = m_frameLen - m_frameBuf.size();
            const qsizetype available = size - pos;
            if (available < missing) {
                m_frameBuf.append(chunk.constData() + pos, available);
                return Status::Ok;
            }
            m_frameBuf.append(chunk.constData() + pos, missing);
            pos += missing;
            // deliverBody clears the moved-from buffer again before calling the handler.
            const QByteArray body = std::move(m_frameBuf);
            deliverBody(body, deliver);
        }
        if (keepGoing && !keepGoing()) {
            reset();
            return Status::Ok;
        }
    }
    return Status::Ok;
}

} // namespace korvex::net
