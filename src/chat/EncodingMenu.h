#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace korvex::chat {

struct CharsetEntry {
    const char* caption;
    int number;
};

// The character sets offered by the "Encoding" menus of the message and room windows, in menu order.
const CharsetEntry* charsetEntries(int* count);

// Whether the entry of a character set is ticked while that set is chosen; "ANSI" and "OEM" never are.
bool isTickedCharset(const CharsetEntry& entry, int current);

// The "Encoding" submenu: one checkable entry per character set, the current one ticked; choose gets the
// number.
QMenu* encodingMenu(QWidget* parent, int current, std::function<void(int)> choose);

// Typed text as bytes in the code page of a character set (the send box's), so that text typed in, say,
// Cyrillic goes out in windows-1251 when that set is chosen. Characters the code page cannot hold become "?".
QByteArray encodeWithCharset(const QString& text, int charset);

// The code page text typed with a character set goes out in (the ANSI code page for "Default", "ANSI" and
// unknown numbers).
QByteArray sendCodePage(int charset);

} // namespace korvex::chat
