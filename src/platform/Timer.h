#pragma once

#include "net/Clock.h"

#include <QList>
#include <QObject>
#include <QTimer>

namespace korvex::platform {

// A timer that reads the one program clock (net::Clock). In normal runs a single Qt timer wakes the hub at
// the earliest due time; when a test drives time by hand (TimerHub::setManual), nothing fires until Advance
// moves the clock, and then every due timer fires in time order.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(int intervalMs = 1000, QObject* parent = nullptr);
    ~Timer() override;

    int interval() const { return m_interval; }
    // Changing the interval of an enabled timer restarts its period: the new interval counts from now.
    void setInterval(int ms);
    bool enabled() const { return m_enabled; }
    // Enabling (also re-enabling) starts a full period from now.
    void setEnabled(bool enabled);
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    qint64 dueMs() const { return m_due; }

signals:
    void fired();

private:
    friend class TimerHub;
    int m_interval;
    bool m_enabled = false;
    bool m_singleShot = false;
    qint64 m_due = 0;
};

class TimerHub : public QObject {
    Q_OBJECT
public:
    static TimerHub& instance();

    // Manual mode: the hub installs its own net::ManualClock as the program clock and time moves only by
    // Advance; no Qt timer runs. Leaving manual mode restores the system clock.
    void setManual(bool manual);
    bool manual() const { return m_manual; }
    // Moves the installed manual clock forward by ms, firing every timer that falls due on the way, in order,
    // with the clock set to each timer's due time while it fires.
    void advance(qint64 ms);

    void add(Timer* t);
    void remove(Timer* t);
    void reschedule();

private:
    TimerHub();
    void fireDue(qint64 now);

    net::ManualClock m_clock;
    QList<Timer*> m_timers;
    QTimer m_wake;
    bool m_manual = false;
};

} // namespace korvex::platform
