// After each test, the work a test left queued runs to its end: requests
// abandoned when their channel went are resumed and finish, objects handed
// to deleteLater go. Without this their memory would outlive the test (and
// show up as leaks in the sanitizer build).
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace keystrel::test {

class DrainEvents : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        // A few rounds: a resumed request may queue the next one's resumption.
        for (int round = 0; round < 8; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

inline void drainEventsAfterEachTest()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainEvents);
}

} // namespace keystrel::test
