/*
 * Keeps one process-wide pointer to an installed clock; the static readers use it when set and the
 * system time otherwise, so tests can swap time without touching callers.
 */
#include "Clock.h"

#include <atomic>

namespace korvex::net {

namespace {
std::atomic<const Clock*> installed{nullptr};
}

QDateTime Clock::currentDateTime() {
    const Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? clock->now() : QDateTime::currentDateTime();
}

qint64 Clock::currentMs() {
    const Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? clock->now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

void Clock::install(const Clock* clock) {
    installed.store(clock, std::memory_order_release);
}

} // namespace korvex::net
