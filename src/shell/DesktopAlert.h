#pragma once

#include <QWidget>

class QLabel;

namespace korvex::platform {
class Timer;
}

namespace korvex::shell {

// A small frameless window in the bottom-right corner of the desktop for a given time; a click on it emits
// Clicked, its "x" closes it.
class DesktopAlert : public QWidget {
    Q_OBJECT
public:
    DesktopAlert(const QString& header, int displayMs, QWidget* parent = nullptr);
    void execute(const QString& text);
    QString text() const;
    int displayMs() const { return m_displayMs; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_text;
    platform::Timer* m_timer;
    int m_displayMs;
};

} // namespace korvex::shell
