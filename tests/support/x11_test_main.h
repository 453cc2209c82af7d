// The main of a test that needs a real X server: an Xvfb of its own, the
// application on it, every test, and the display stopped afterwards.
#pragma once

#include "support/drain_events.h"
#include "support/virtual_display.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <iostream>

namespace keystrel::test {

inline int runOnVirtualDisplay(int argc, char **argv, const char *testName)
{
    VirtualDisplay display;
    if (const std::string why = display.start(); !why.empty()) {
        std::cerr << testName << ": " << why << "\n";
        return 1;
    }
    int result = 1;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        drainEventsAfterEachTest();
        result = RUN_ALL_TESTS();
    }
    display.stop();
    return result;
}

} // namespace keystrel::test
