// Test main for views: a QApplication on whatever platform the environment
// names (CTest sets offscreen).
#include <QApplication>
#include <gtest/gtest.h>

#include "support/drain_events.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    keystrel::test::drainEventsAfterEachTest();
    return RUN_ALL_TESTS();
}
