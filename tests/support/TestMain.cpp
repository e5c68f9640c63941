#include "QuickExit.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests that use sockets or timers need an application object and its event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    korvex::test::endOfTests(result);
    return result;
}
