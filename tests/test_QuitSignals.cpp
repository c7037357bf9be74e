/*
 * Checks that SIGTERM, SIGINT and SIGHUP, raised in the test process itself, come out as
 * quitRequested once the event loop runs.
 */
#include "platform/QuitSignals.h"

#include "TestSupport.h"

#include <QSignalSpy>

#include <csignal>

namespace {

TEST(QuitSignalsTest, TerminationSignalsBecomeQuitRequestsOnTheEventLoop)
{
    QuitSignals signals_;
    ASSERT_TRUE(signals_.isInstalled());
    QSignalSpy requests(&signals_, &QuitSignals::quitRequested);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::raise(signal);
    EXPECT_EQ(requests.count(), 0); // nothing runs inside the handler
    ASSERT_TRUE(test::waitUntil([&] { return requests.count() == 3; }));
    EXPECT_EQ(requests[0][0].toInt(), SIGTERM);
    EXPECT_EQ(requests[2][0].toInt(), SIGHUP);
    // This second object is made while signals_ is still alive, so it must not take over.
    EXPECT_FALSE(QuitSignals().isInstalled()); // one at a time
}

} // namespace
