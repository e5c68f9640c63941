#pragma once

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace korvex::test {

// Programs that played or recorded on the test sound server end without the static teardown: Qt 6.4's
// PulseAudio backend frees its main loop among the static destructors and now and then trips libpulse's
// assertion "!e->dead" in mainloop_io_free(), aborting a program whose tests have all passed. Set for those
// programs only (KORVEX_TEST_QUICK_EXIT): the sanitizer programs keep their exit-time leak check.
inline bool quickExitWanted() {
    return qEnvironmentVariableIsSet("KORVEX_TEST_QUICK_EXIT");
}

[[noreturn]] inline void quickExit(int result) {
    std::fflush(nullptr);
    std::_Exit(result);
}

} // namespace korvex::test
