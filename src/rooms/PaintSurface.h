#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace korvex::rooms {

// The drawing surface that takes the send box's place in paint mode. The left button draws in the pen colour
// at the pen width; any other button erases with the background colour (the top-left pixel) at three times
// that width. Enter asks the window to send.
class PaintSurface : public QWidget {
    Q_OBJECT
public:
    explicit PaintSurface(QWidget* parent = nullptr);

    void setPen(const QColor& colour, int width);
    // Something was drawn since the last clear().
    bool drawn() const { return m_drawn; }
    // Fills the surface white and forgets that something was drawn.
    void clear();
    const QImage& picture() const { return m_image; }

signals:
    void sendRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void strokeTo(const QPoint& to);

    QImage m_image;
    QColor m_penColour = Qt::black;
    int m_penWidth = 2;
    bool m_drawing = false, m_erasing = false, m_drawn = false;
    QColor m_strokeColour;
    int m_strokeWidth = 1;
    QPoint m_last;
};

} // namespace korvex::rooms
