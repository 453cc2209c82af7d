// Test main for code that needs a Qt event loop but no widgets.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support/drain_events.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    keystrel::test::drainEventsAfterEachTest();
    return RUN_ALL_TESTS();
}
