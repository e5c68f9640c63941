#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace korvex::formats {

// Colours are 32-bit values with red in the low byte, then green, then blue.
constexpr uint32_t kRgb(int r, int g, int b) {
    return uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16;
}

enum class SkinStyle { WinXP = 1, MacOS = 2, DeepBlue = 3, BlueGlass = 4, Protein = 5 };

// A stored style number; anything outside 1..5 is DeepBlue.
SkinStyle styleOf(int number);

struct SkinSettings {
    uint32_t formColor = kRgb(165, 227, 231);
    uint32_t labelColor = kRgb(0, 0, 0);
    uint32_t buttonColor = kRgb(165, 227, 231);
    uint32_t buttonFontColor = kRgb(0, 0, 128);
    uint32_t titleColor = kRgb(0, 0, 128);
    uint32_t editColor = kRgb(255, 255, 240);
    uint32_t listColor = kRgb(255, 255, 228);
    uint32_t onlineColor = kRgb(0, 0, 128);
    uint32_t offlineColor = kRgb(128, 0, 0);
    uint32_t moderatorColor = kRgb(255, 0, 255);
    uint32_t linesColor = kRgb(128, 128, 128);
    uint32_t listTitleColor = kRgb(0, 0, 128);
    uint32_t formBorderColor = kRgb(140, 203, 255);
    uint32_t editBorderColor = kRgb(0, 0, 128);
    uint8_t formBorderWidth = 2;
    uint8_t mainStyle = 1;
    uint8_t mainMenuStyle = 1;
    uint8_t popupMenuStyle = 1;
    uint8_t buttonStyle = 1;
    QByteArray listImage; // a BMP file's bytes; empty when there is none
};

inline constexpr int kSkinHeaderSize = 260;

// Reads the fields present in bytes into skin; fields past the end stay as they are. The image is taken only
// when n is not 0, all n bytes are there and they are a BMP file; otherwise the current image stays.
void parseSkin(const QByteArray& bytes, SkinSettings& skin);
// False when the file does not exist (skin unchanged).
bool readSkin(const QString& path, SkinSettings& skin);
QByteArray serializeSkin(const SkinSettings& skin);
bool writeSkin(const QString& path, const SkinSettings& skin);

// "#RRGGBB" with upper-case digits, as the HTML views take it.
QByteArray colorHtml(uint32_t color);

} // namespace korvex::formats
