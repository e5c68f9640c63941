#include "favorites/PageCapture.h"

#include "favorites/X11Desktop.h"
#include "net/Clock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QPixmap>
#include <QScreen>

namespace korvex::favorites {

QString webAddressIn(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char(' '))) return {};
    const QString lower = t.toLower();
    if (lower.startsWith("http://") || lower.startsWith("https://")) return t.size() > 8 ? t : QString();
    if (lower.startsWith("www.") && t.size() > 4) return t;
    return {};
}

QString addedDescription(const QDate& today) {
    return QStringLiteral("Added: ") + QLocale().toString(today, QLocale::ShortFormat);
}

QImage quarterOf(const QImage& picture) {
    if (picture.isNull()) return {};
    return picture.scaled(qMax(1, picture.width() / 4), qMax(1, picture.height() / 4), Qt::IgnoreAspectRatio,
                          Qt::SmoothTransformation);
}

PageCapture capturePage(X11Desktop* desktop) {
    PageCapture page;
    if (desktop && desktop->available()) {
        if (const uint32_t window = desktop->foreignActiveWindow()) {
            page.title = desktop->windowTitle(window);
            if (QScreen* screen = QGuiApplication::primaryScreen())
                page.picture = quarterOf(screen->grabWindow(window).toImage());
        }
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        page.address = webAddressIn(clipboard->text(QClipboard::Clipboard));
        if (page.address.isEmpty() && clipboard->supportsSelection())
            page.address = webAddressIn(clipboard->text(QClipboard::Selection));
    }
    page.description = addedDescription(net::Clock::currentDateTime().date());
    return page;
}

} // namespace korvex::favorites
