/*
 * Checks that run_on_startup_thread runs its job on a thread other than the caller's, named
 * kStartupThreadName, with an 8 MiB stack. It also checks that the call returns only after the job
 * ends, since the job's captured locals are read right after it returns.
 */
#include "app/startup_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

namespace qv::app {
namespace {

TEST(StartupThread, RunsTheJobOnANamedThreadWithAnEightMebibyteStackAndWaits) {
    std::size_t stack = 0;
    std::string name;
    bool other_thread = false;
    const pthread_t caller = pthread_self();
    const auto started = run_on_startup_thread([&] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        // Sixteen bytes fits the longest Linux thread name: fifteen characters and the terminator.
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
        name = buffer;
        other_thread = !pthread_equal(caller, pthread_self());
    });
    ASSERT_TRUE(started);
    // Filled in before run_on_startup_thread returned: it waited.
    EXPECT_EQ(stack, 8u * 1024 * 1024);
    EXPECT_EQ(name, kStartupThreadName);
    EXPECT_TRUE(other_thread);
}

}  // namespace
}  // namespace qv::app
