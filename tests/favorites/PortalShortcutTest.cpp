#include "favorites/PortalShortcut.h"

#include <gtest/gtest.h>

// The tests' private session bus has no service folders, so no desktop portal: the shortcut is not offered,
// and binding says so at once instead of waiting for an answer that never comes.
TEST(PortalShortcut, WithoutAPortalNothingIsBound) {
    EXPECT_FALSE(korvex::favorites::PortalShortcut::available());
    korvex::favorites::PortalShortcut shortcut;
    EXPECT_FALSE(shortcut.bind());
}
