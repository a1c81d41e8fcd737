// The thread rule made checkable: an entry into GTK, WebKit or
// JavaScriptCore from a thread other than the main one stops the process
// with the entry's name in a build with thread checks (the test build).
#include "app/thread_check.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/script_bridge.h"

namespace qv::app {
namespace {

TEST(ThreadCheckTest, AnEntryFromAWorkerThreadAbortsWithItsName) {
#if !defined(QUORVEND_THREAD_CHECKS)
    GTEST_SKIP() << "built without QUORVEND_THREAD_CHECKS";
#else
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_TRUE(on_main_thread());
    EXPECT_EXIT(std::thread([] { ScriptBridge::of_view(nullptr); }).join(), testing::KilledBySignal(SIGABRT),
                "Thread check: of_view called off the main thread");
    // On the main thread the same entry runs.
    EXPECT_EQ(ScriptBridge::of_view(nullptr), nullptr);
#endif
}

}  // namespace
}  // namespace qv::app
