#pragma once

#include <cstdio>
#include <cstdlib>

namespace korvex::test {

// Programs that play or record on the test sound server are built with KORVEX_TEST_QUICK_EXIT and end here,
// without the static teardown: Qt 6.4's PulseAudio backend frees its main loop among the static destructors
// and now and then trips libpulse's assertion "!e->dead" in mainloop_io_free(), aborting a program whose
// tests have all passed. Other programs (the sanitizer ones among them, with their exit-time leak check)
// return normally.
inline void endOfTests(int result) {
#ifdef KORVEX_TEST_QUICK_EXIT
    std::fflush(nullptr);
    std::_Exit(result);
#else
    (void)result;
#endif
}

} // namespace korvex::test
