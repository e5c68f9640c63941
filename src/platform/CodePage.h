#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

namespace korvex::platform {

// Text in a Windows code page (e.g. "windows-1252", "windows-1251", "Big5"). Characters the code page cannot
// hold become "?", as Windows writes them; the converter's own substitution byte (SUB 0x1A for most
// single-byte pages) would otherwise travel as a control character. An unknown code page falls back to
// Latin-1.
QByteArray encodeCodePage(const QString& text, const char* codePage);

// Writes one character at a time in a code page and tells the characters the page lacks, for texts that carry
// those in a form of their own (HTML writes them as character references). An unknown code page falls back
// to Latin-1.
class CodePageWriter {
public:
    explicit CodePageWriter(const char* codePage);
    // The bytes of the character (a Unicode code point); empty when the code page lacks it.
    QByteArray encode(char32_t c);

private:
    QStringEncoder m_encoder;
    QByteArray m_substitute;   // what the converter writes for a character the page lacks
    QString m_substituteMeans; // the character those bytes stand for when read back (e.g. U+001A)
    bool m_latin1 = false;
};

} // namespace korvex::platform
