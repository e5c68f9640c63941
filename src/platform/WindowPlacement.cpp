/*
 * Does pure rectangle arithmetic for placing a top-level window. It clamps a window into the work
 * area, shrinks it to the screen, and reads and writes its position and size as four CRLF-ended
 * decimal lines. geometryLines writes in the same order that restoreGeometryLines reads: top,
 * left, width, height.
 */
#include "platform/WindowPlacement.h"

#include <algorithm>

namespace korvex::platform {

QRect keepInsideWorkArea(QRect window, const QRect& workArea) {
    const int bottom = workArea.y() + workArea.height();
    const int right = workArea.x() + workArea.width();
    // Example: for a work area at y 0 with height 1000, a window at y 900 with height 300 ends 200
    // past the bottom, so it moves up to y 700.
    if (window.y() + window.height() > bottom) window.moveTop(bottom - window.height());
    if (window.x() + window.width() > right) window.moveLeft(right - window.width());
    // The clamp to 0 comes last, so a window taller or wider than the work area keeps its top or
    // left edge at 0 and overhangs at the bottom or right. The edges are clamped to 0, not to the
    // work area's own x or y.
    window.moveTo(std::max(window.x(), 0), std::max(window.y(), 0));
    return window;
}

QRect fitToScreen(QRect window, const QSize& screen, const QRect& workArea) {
    window.setWidth(std::min(window.width(), screen.width()));
    window.setHeight(std::min(window.height(), screen.height()));
    // Only a width of exactly 800 moves the window to the corner. A 1024-wide screen keeps the
    // window's position.
    if (screen.width() == 800) window.moveTo(0, 0);
    return keepInsideWorkArea(window, workArea);
}

QRect restoreGeometryLines(QRect window, const QList<QByteArray>& lines, const QSize& screen) {
    if (lines.size() < 4) return window;
    auto number = [&lines](int i, int fallback) {
        bool ok = false;
        const int n = lines[i].trimmed().toInt(&ok);
        return ok ? n : fallback;
    };
    // Negative positions are raised to 0 before the checks against the screen edges.
    int top = std::max(number(0, window.y()), 0);
    int left = std::max(number(1, window.x()), 0);
    // Example: on a screen 768 high, a stored top of 900 becomes 668. A top exactly equal to the
    // screen height is kept.
    if (top > screen.height()) top = screen.height() - 100;
    if (left > screen.width()) left = screen.width() - 100;
    const int width = number(2, window.width());
    const int height = number(3, window.height());
    // A width or height of zero or less falls back to the current size. The outer max catches a
    // screen smaller than 100 pixels, where pulling back gives a negative position.
    return QRect(std::max(left, 0), std::max(top, 0), width > 0 ? width : window.width(),
                 height > 0 ? height : window.height());
}

QByteArray geometryLines(const QRect& window) {
    return QByteArray::number(window.y()) + "\r\n" + QByteArray::number(window.x()) + "\r\n" +
           QByteArray::number(window.width()) + "\r\n" + QByteArray::number(window.height()) + "\r\n";
}

} // namespace korvex::platform
