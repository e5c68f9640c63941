/*
 * Keeps the drawing in an off-screen RGB image that the mouse handlers paint into and paintEvent
 * copies to the widget. A press fixes the stroke's colour and width once; moves and the release
 * extend the stroke with line segments from the last point. Any resize or clear() replaces the
 * image with a fresh white one.
 */
#include "rooms/PaintSurface.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace korvex::rooms {

PaintSurface::PaintSurface(QWidget* parent) : QWidget(parent) {
    setObjectName("PaintImage");
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setMinimumHeight(25);
    // The widget may still be 0×0 here, so the image is at least 1×1; resizeEvent replaces it once
    // the layout gives a size.
    m_image = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    m_image.fill(Qt::white);
}

void PaintSurface::setPen(const QColor& colour, int width) {
    m_penColour = colour;
    // Widths outside 1..4 are pulled into range, e.g. 7 becomes 4, and an eraser stroke then uses
    // 12.
    m_penWidth = std::clamp(width, 1, 4);
}

void PaintSurface::clear() {
    m_image = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    m_image.fill(Qt::white);
    m_drawn = false;
    update();
}

void PaintSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new size starts a new white picture, what was drawn is dropped with it.
    m_image = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    m_image.fill(Qt::white);
    m_drawn = false;
}

void PaintSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, m_image);
}

void PaintSurface::mousePressEvent(QMouseEvent* event) {
    setFocus();
    m_erasing = event->button() != Qt::LeftButton;
    m_drawing = !m_erasing;
    // The eraser colour is sampled once per press, so it is whatever the top-left pixel holds at
    // that moment, which after clear() or a resize is white.
    m_strokeColour = m_erasing ? QColor(m_image.pixel(0, 0)) : m_penColour;
    m_strokeWidth = m_erasing ? 3 * m_penWidth : m_penWidth;
    setCursor(m_erasing ? Qt::PointingHandCursor : Qt::CrossCursor);
    const QPoint at = event->position().toPoint();
    QPainter p(&m_image);
    p.setPen(QPen(m_strokeColour, m_strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPoint(at);
    p.end();
    // The pressed pixel is also set directly, and only when it lies inside the image, so a click
    // without a move leaves at least that pixel coloured.
    if (m_image.rect().contains(at)) m_image.setPixelColor(at, m_strokeColour);
    m_last = at;
    // Any press sets this, even an erasing one, so drawn() reports that the surface was touched
    // rather than that ink is visible.
    m_drawn = true;
    update();
}

void PaintSurface::mouseMoveEvent(QMouseEvent* event) {
    if (m_drawing || m_erasing) strokeTo(event->position().toPoint());
}

void PaintSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (m_drawing || m_erasing) strokeTo(event->position().toPoint());
    // The release ends the stroke in both modes; later moves without a new press draw nothing.
    m_drawing = m_erasing = false;
    setCursor(Qt::CrossCursor);
}

// Each segment starts at the previous point, which it then replaces, so a fast move is joined by
// straight lines instead of leaving gaps.
void PaintSurface::strokeTo(const QPoint& to) {
    QPainter p(&m_image);
    p.setPen(QPen(m_strokeColour, m_strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(m_last, to);
    m_last = to;
    update();
}

void PaintSurface::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // Plain Enter is consumed here; with Shift or another modifier the key falls through to
        // QWidget.
        emit sendRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace korvex::rooms
