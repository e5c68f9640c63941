#include "platform/CodePage.h"

#include <QList>

namespace korvex::platform {

namespace {
// A character no Windows code page holds: the bytes the converter writes for it are its substitution.
constexpr char32_t unmappable = 0xFFFF;

QByteArray encodeOne(QStringEncoder& encoder, char32_t cp) {
    return encoder.encode(QString::fromUcs4(&cp, 1));
}
} // namespace

CodePageWriter::CodePageWriter(const char* codePage) : m_encoder(codePage) {
    m_latin1 = !m_encoder.isValid();
    if (m_latin1) return;
    m_substitute = encodeOne(m_encoder, unmappable);
    QStringDecoder decoder(codePage);
    m_substituteMeans = decoder.decode(m_substitute);
}

QByteArray CodePageWriter::encode(char32_t c) {
    // Every code page offered holds ASCII as itself; most typed text takes this path.
    if (c < 0x80) return QByteArray(1, char(c));
    if (m_latin1) return c <= 0xFF ? QByteArray(1, char(c)) : QByteArray();
    const QByteArray bytes = encodeOne(m_encoder, c);
    if (bytes.isEmpty()) return {};
    if (!m_substitute.isEmpty() && bytes == m_substitute && m_substituteMeans != QString::fromUcs4(&c, 1))
        return {};
    return bytes;
}

QByteArray encodeCodePage(const QString& text, const char* codePage) {
    QStringEncoder encoder(codePage);
    if (!encoder.isValid()) return text.toLatin1();
    const QByteArray whole = encoder.encode(text);
    const QByteArray substitute = encodeOne(encoder, unmappable);
    if (substitute.isEmpty() || !whole.contains(substitute)) return whole;

    // Rare path: some character was substituted. Encode each one and tell a real mapping onto the
    // substitution bytes (e.g. U+001A itself) from a character the page lacks.
    CodePageWriter writer(codePage);
    QByteArray out;
    out.reserve(whole.size());
    for (const char32_t cp : text.toUcs4()) {
        const QByteArray bytes = writer.encode(cp);
        out += bytes.isEmpty() ? QByteArray("?") : bytes;
    }
    return out;
}

} // namespace korvex::platform
