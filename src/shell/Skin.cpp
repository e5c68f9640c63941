/*
 * Builds Qt style sheets from the skin settings and the configured fonts and applies them to
 * windows. skinStyleSheet turns colours into CSS colour text through formats::colorHtml and picks
 * one of five button looks by the button style. applySkin names a window "korvexWindow" so that
 * the sheet's window rule matches it and applySkinToAll can find it again. The list picture is set
 * separately, as the brush of a list viewport's palette, not through the sheet.
 */
#include "shell/Skin.h"

#include "session/ClientContext.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>

namespace korvex::shell {

using session::ClientContext;
using session::fromAnsi;

using formats::SkinStyle;

QString colorCss(uint32_t color) {
    return QString::fromLatin1(formats::colorHtml(color));
}

namespace {
// QColor::lighter with a factor above 100 brightens and below 100 darkens: 125 gives a gradient's
// light end and 85 its dark end.
QString lighter(uint32_t c, int pct) {
    return QColor(QString::fromLatin1(formats::colorHtml(c))).lighter(pct).name();
}

QString buttonLook(SkinStyle style, uint32_t button, uint32_t border) {
    const QString b = colorCss(button), hi = lighter(button, 125), lo = lighter(button, 85),
                  br = colorCss(border);
    // Every look has the same 3px vertical padding. MacOS alone starts its gradient at white and
    // uses a 10px radius for a rounded pill shape.
    switch (style) {
    case SkinStyle::WinXP:
        return QString("background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %1, stop:1 %2);"
                       "border: 1px solid %3; border-radius: 3px; padding: 3px 10px;")
            .arg(hi, lo, br);
    case SkinStyle::MacOS:
        return QString(
                   "background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #FFFFFF, stop:0.5 %1, stop:1 %2);"
                   "border: 1px solid %3; border-radius: 10px; padding: 3px 14px;")
            .arg(b, lo, br);
    case SkinStyle::DeepBlue:
        return QString("background: %1; border: 2px outset %2; padding: 3px 10px;").arg(b, br);
    case SkinStyle::BlueGlass:
        return QString(
                   "background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %1, stop:0.49 %2, stop:0.5 %3, "
                   "stop:1 %1); border: 1px solid %4; border-radius: 5px; padding: 3px 10px;")
            .arg(hi, b, lo, br);
    case SkinStyle::Protein:
        return QString("background: qradialgradient(cx:0.5,cy:0.3,radius:0.9, stop:0 %1, stop:1 %2);"
                       "border: 1px solid %3; border-radius: 2px; padding: 3px 10px;")
            .arg(hi, lo, br);
    }
    // Reached only for a style value outside the enum; buttons then get just their colour, font
    // and size.
    return {};
}
} // namespace

QString skinStyleSheet(const formats::SkinSettings& s, const QByteArray& fontName, int labelSize,
                       int buttonSize, int editSize, int titleSize) {
    // An empty font name, or a size of zero or below, adds nothing, so Qt's default applies. For
    // example, pt(9) gives "font-size: 9pt;".
    const QString font =
        fontName.isEmpty() ? QString() : QString("font-family: \"%1\";").arg(fromAnsi(fontName));
    auto pt = [](int size) { return size > 0 ? QString("font-size: %1pt;").arg(size) : QString(); };
    // Buttons follow buttonStyle while title labels follow mainStyle, so the two can differ.
    const SkinStyle buttons = formats::styleOf(s.buttonStyle);
    const SkinStyle title = formats::styleOf(s.mainStyle);
    QString css;
    css += QString("QWidget#korvexWindow, QDialog { background: %1; border: %2px solid %3; %4 }\n")
               .arg(colorCss(s.formColor))
               .arg(s.formBorderWidth)
               .arg(colorCss(s.formBorderColor), font);
    css += QString("QLabel { color: %1; %2 %3 }\n").arg(colorCss(s.labelColor), font, pt(labelSize));
    css += QString("QLabel[title=\"true\"] { color: %1; font-weight: bold; %2 %3 }\n")
               .arg(colorCss(s.titleColor), font, pt(titleSize));
    // Appended after the general title rule with the same selector, so it adds italics on top of
    // that rule's colour and weight.
    if (title == SkinStyle::MacOS || title == SkinStyle::BlueGlass)
        css += "QLabel[title=\"true\"] { font-style: italic; }\n";
    css += QString("QPushButton { color: %1; %2 %3 %4 }\n")
               .arg(colorCss(s.buttonFontColor), buttonLook(buttons, s.buttonColor, s.formBorderColor), font,
                    pt(buttonSize));
    css += QString("QPushButton:disabled { color: gray; }\n");
    css += QString("QLineEdit, QComboBox, QListWidget, QTreeView, QListView, QTextBrowser, QSpinBox "
                   "{ background: %1; border: 1px solid %2; %3 %4 }\n")
               .arg(colorCss(s.editColor), colorCss(s.editBorderColor), font, pt(editSize));
    // Check boxes and radio buttons take the label colour but the edit font size.
    css += QString("QCheckBox, QRadioButton { color: %1; %2 %3 }\n")
               .arg(colorCss(s.labelColor), font, pt(editSize));
    return css;
}

void applySkin(QWidget* window, const ClientContext& ctx) {
    // A window that already has another name keeps it. The #korvexWindow rule then misses it and
    // applySkinToAll skips it, though a QDialog still gets the background through the QDialog
    // selector.
    if (window->objectName().isEmpty()) window->setObjectName("korvexWindow");
    window->setStyleSheet(skinStyleSheet(ctx.settings.skin, ctx.settings.fontName, ctx.settings.labelFontSize,
                                         ctx.settings.buttonFontSize, ctx.settings.editFontSize,
                                         ctx.settings.titleFontSize));
}

QString editBackgroundCss(const ClientContext& ctx) {
    return "background: " + colorCss(ctx.settings.skin.editColor) + ";";
}

void applyListImage(QAbstractScrollArea* list, const ClientContext& ctx) {
    // With no picture, or with bytes Qt can't decode, the list's palette stays as it was.
    if (ctx.settings.skin.listImage.isEmpty()) return;
    const QImage image = QImage::fromData(ctx.settings.skin.listImage);
    if (image.isNull()) return;
    QPalette pal = list->viewport()->palette();
    // The image brush tiles over the viewport's base colour.
    pal.setBrush(QPalette::Base, QBrush(image));
    list->viewport()->setPalette(pal);
}

void applySkinToAll(const ClientContext& ctx) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "korvexWindow") applySkin(w, ctx);
}

} // namespace korvex::shell
