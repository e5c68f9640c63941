#pragma once

#include "formats/SkinFile.h"

#include <QByteArray>
#include <QString>

class QAbstractScrollArea;
class QWidget;

namespace korvex::session {
class ClientContext;
}

namespace korvex::shell {

using session::ClientContext;

// The style sheet of a window from the skin settings and the configured fonts. The five styles of the skin
// (WinXP, MacOS, DeepBlue, BlueGlass, Protein) are five looks of buttons and title labels.
QString skinStyleSheet(const formats::SkinSettings& skin, const QByteArray& fontName, int labelSize,
                       int buttonSize, int editSize, int titleSize);
QString colorCss(uint32_t color);
// Sets the window's style sheet from the program settings (skin and fonts); windows run it each time they are shown.
void applySkin(QWidget* window, const ClientContext& ctx);
// The style sheet that gives a text box the skin's edit colour as its background.
QString editBackgroundCss(const ClientContext& ctx);
// Puts the skin's list picture, when it has one, behind the lines of a list.
void applyListImage(QAbstractScrollArea* list, const ClientContext& ctx);
// Re-applies the skin to every open top-level window.
void applySkinToAll(const ClientContext& ctx);

} // namespace korvex::shell
