/*
 * A frameless, always-on-top tool window with a bold header and a wrapped text, placed in the
 * bottom-right corner of the primary screen's free area. execute sets the text, resizes and places
 * the window, shows it and enables a single-shot timer that hides it after the time given at
 * construction. The close button hides it too. A mouse release on the window emits clicked and
 * then hides it.
 */
#include "shell/DesktopAlert.h"

#include "platform/Timer.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace korvex::shell {

DesktopAlert::DesktopAlert(const QString& header, int displayMs, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_displayMs(displayMs) {
    // Showing the alert does not activate it, so the keyboard focus stays in the window the user
    // is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* title = new QLabel("<b>" + header.toHtmlEscaped() + "</b>");
    auto* close = new QPushButton("x");
    close->setFlat(true);
    close->setFixedSize(18, 18);
    m_text = new QLabel;
    m_text->setWordWrap(true);
    auto* top = new QHBoxLayout;
    top->addWidget(title);
    top->addStretch();
    top->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_text);
    setStyleSheet("DesktopAlert, QWidget { background: #FFFFE8; } QWidget { border: none; }");
    // A fixed width makes the word wrap decide the height, which adjustSize in execute then fits
    // to the text.
    setFixedWidth(240);
    m_timer = new platform::Timer(displayMs, this);
    m_timer->setSingleShot(true);
    connect(m_timer, &platform::Timer::fired, this, &QWidget::hide);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
}

void DesktopAlert::execute(const QString& text) {
    m_text->setText(text);
    // The resize must come before the move: the corner position uses the new width() and height().
    // Example: a free area with right edge 1919 and bottom edge 1039, and an alert of 240 x 80,
    // gives x = 1919 - 240 - 8 = 1671 and y = 1039 - 80 - 8 = 951.
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - 8, area.bottom() - height() - 8);
    }
    show();
    m_timer->setEnabled(true);
}

QString DesktopAlert::text() const {
    return m_text->text();
}

void DesktopAlert::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // clicked is emitted before hiding, so a receiver can still read text() and see the alert.
    emit clicked();
    hide();
}

} // namespace korvex::shell
