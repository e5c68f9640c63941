#include "formats/SkinFile.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <cstdio>

namespace korvex::formats {

namespace {
constexpr int kColorCount = 14;

uint32_t* colorAt(SkinSettings& s, int i) {
    uint32_t* colors[kColorCount] = {
        &s.formColor,  &s.labelColor,     &s.buttonColor,     &s.buttonFontColor, &s.titleColor,
        &s.editColor,  &s.listColor,      &s.onlineColor,     &s.offlineColor,    &s.moderatorColor,
        &s.linesColor, &s.listTitleColor, &s.formBorderColor, &s.editBorderColor};
    return colors[i];
}

uint8_t* byteAt(SkinSettings& s, int i) {
    uint8_t* bytes[5] = {&s.formBorderWidth, &s.mainStyle, &s.mainMenuStyle, &s.popupMenuStyle,
                         &s.buttonStyle};
    return bytes[i];
}
} // namespace

SkinStyle styleOf(int number) {
    return number >= 1 && number <= 5 ? SkinStyle(number) : SkinStyle::DeepBlue;
}

void parseSkin(const QByteArray& bytes, SkinSettings& skin) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (int i = 0; i < kColorCount && 4 * i + 4 <= n; ++i)
        *colorAt(skin, i) = qFromLittleEndian<quint32>(p + 4 * i);
    for (int i = 0; i < 5 && 56 + i < n; ++i)
        *byteAt(skin, i) = p[56 + i];
    if (n < kSkinHeaderSize) return;
    const quint32 imageSize = qFromLittleEndian<quint32>(p + 256);
    if (imageSize == 0 || imageSize > quint64(n - kSkinHeaderSize)) return;
    const QByteArray image = bytes.mid(kSkinHeaderSize, imageSize);
    if (image.startsWith("BM")) skin.listImage = image;
}

bool readSkin(const QString& path, SkinSettings& skin) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    parseSkin(f.readAll(), skin);
    return true;
}

QByteArray serializeSkin(const SkinSettings& skin) {
    QByteArray out(kSkinHeaderSize, '\0');
    auto* p = reinterpret_cast<uchar*>(out.data());
    SkinSettings copy = skin;
    for (int i = 0; i < kColorCount; ++i)
        qToLittleEndian<quint32>(*colorAt(copy, i), p + 4 * i);
    for (int i = 0; i < 5; ++i)
        p[56 + i] = *byteAt(copy, i);
    qToLittleEndian<quint32>(quint32(skin.listImage.size()), p + 256);
    out += skin.listImage;
    return out;
}

bool writeSkin(const QString& path, const SkinSettings& skin) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(serializeSkin(skin));
    return f.commit();
}

QByteArray colorHtml(uint32_t color) {
    // Formatted in place: every chat line written carries its colour, and building it from three numbers
    // would allocate four times.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%.2X%.2X%.2X", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    return QByteArray(buf, 7);
}

} // namespace korvex::formats
