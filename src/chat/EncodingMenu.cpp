/*
 * Holds the character sets offered in the Encoding menus and builds those menus. It also turns
 * typed text into bytes of the chosen set's code page. codePageOfCharset decides the code page,
 * and an empty answer falls back to the ANSI code page.
 */
#include "chat/EncodingMenu.h"

#include "chat/ChatView.h"
#include "platform/CodePage.h"
#include "session/ClientContext.h"

#include <QMenu>
#include <iterator>

namespace korvex::chat {

namespace {
// Each with a letter of its own, for choosing from the keyboard.
constexpr CharsetEntry charsets[] = {
    {"&Arabic", 178},     {"&Baltic", 186}, {"&Chinese", 136}, {"&Default", 1}, {"&Easteurope", 238},
    {"&Greek", 161},      {"&Hebrew", 177}, {"&Russian", 204}, {"&Thai", 222},  {"T&urkish", 162},
    {"&Vietnamese", 163}, {"A&NSI", 0},     {"&OEM", 255}};
} // namespace

// The table has static storage, so the returned pointer stays valid; count receives its length.
const CharsetEntry* charsetEntries(int* count) {
    *count = int(std::size(charsets));
    return charsets;
}

bool isTickedCharset(const CharsetEntry& entry, int current) {
    // ANSI (0) and OEM (255) are never ticked, even when chosen.
    return entry.number == current && entry.number != 0 && entry.number != 255;
}

QMenu* encodingMenu(QWidget* parent, int current, std::function<void(int)> choose) {
    auto* menu = new QMenu("&Encoding", parent);
    for (const CharsetEntry& e : charsets) {
        QAction* a = menu->addAction(e.caption);
        a->setCheckable(true);
        a->setChecked(isTickedCharset(e, current));
        // Each action captures its own number by value; the menu is the connection's context, so
        // the connection ends with the menu.
        QObject::connect(a, &QAction::triggered, menu, [choose, n = e.number] { choose(n); });
    }
    return menu;
}

QByteArray encodeWithCharset(const QString& text, int charset) {
    const QByteArray codePage = codePageOfCharset(charset);
    // Numbers without a code page of their own (0, 1 and any unknown one) go through the ANSI
    // conversion.
    if (codePage.isEmpty()) return session::toAnsi(text);
    return platform::encodeCodePage(text, codePage.constData());
}

QByteArray sendCodePage(int charset) {
    const QByteArray codePage = codePageOfCharset(charset);
    // Names the ANSI code page explicitly where codePageOfCharset gives none.
    return codePage.isEmpty() ? QByteArray("windows-1252")
                              : codePage; // the ANSI code page, as session::toAnsi
}

} // namespace korvex::chat
