/*
 * Tests Timer, driven by the shared TimerHub. In manual mode, advance moves the clock read by
 * net::Clock::currentMs and fires due timers in time order. One test runs on the real clock.
 */
#include "platform/Timer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace korvex::platform;

namespace {
// Switches the hub to manual and back on scope exit, so other tests get the real clock even when
// an assertion fails.
struct ManualTime {
    ManualTime() { TimerHub::instance().setManual(true); }
    ~ManualTime() { TimerHub::instance().setManual(false); }
};
} // namespace

TEST(Timer, RepeatingAndSingleShotFireInOrderAsTimeAdvances) {
    ManualTime time;
    Timer every(1000), once(2500);
    once.setSingleShot(true);
    QList<QByteArray> fired;
    QObject::connect(&every, &Timer::fired,
                     [&] { fired << "1s@" + QByteArray::number(korvex::net::Clock::currentMs() % 100000); });
    QObject::connect(&once, &Timer::fired, [&] { fired << "once"; });
    const qint64 start = korvex::net::Clock::currentMs();
    every.setEnabled(true);
    once.setEnabled(true);
    TimerHub::instance().advance(999);
    EXPECT_TRUE(fired.isEmpty());
    // After 3000 ms in all, the 1 s timer has fired at 1000, 2000 and 3000, and the single shot at
    // 2500, which puts "once" at index 2 of 4.
    TimerHub::instance().advance(2001);
    ASSERT_EQ(fired.size(), 4);
    EXPECT_EQ(fired[2], "once");
    EXPECT_FALSE(once.enabled());
    // The clock moved by exactly 999 + 2001 ms.
    EXPECT_EQ(korvex::net::Clock::currentMs() - start, 3000);
}

TEST(Timer, HandlerThatDisablesAndReenablesRestartsThePeriod) {
    ManualTime time;
    Timer t(10000);
    int ticks = 0;
    // Disabling and re-enabling in the handler restarts the 10000 ms period from the tick, so
    // 35000 ms gives ticks at 10000, 20000 and 30000.
    QObject::connect(&t, &Timer::fired, [&] {
        ++ticks;
        t.setEnabled(false);
        t.setEnabled(true);
    });
    t.setEnabled(true);
    TimerHub::instance().advance(35000);
    EXPECT_EQ(ticks, 3);
    // Once the timer is disabled, no time brings another tick.
    t.setEnabled(false);
    TimerHub::instance().advance(60000);
    EXPECT_EQ(ticks, 3);
}

// There is no ManualTime here, so spy.wait runs the event loop for up to 2000 ms of real time.
TEST(Timer, RealClockModeFires) {
    Timer t(20);
    t.setSingleShot(true);
    QSignalSpy spy(&t, &Timer::fired);
    t.setEnabled(true);
    EXPECT_TRUE(spy.wait(2000));
}
