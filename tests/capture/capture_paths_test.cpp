#include "capture/capture_paths.h"

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace qv::capture {
namespace {

struct PathCase {
    const char* executable;
    const char* base;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.executable; }

class CapturePathsForExecutable : public ::testing::TestWithParam<PathCase> {};

TEST_P(CapturePathsForExecutable, DerivesTheBaseFolder) {
    const PathCase& c = GetParam();
    const CapturePaths paths = capture_paths_for_executable(c.executable);
    EXPECT_EQ(paths.base, std::filesystem::path(c.base)) << c.executable;
    EXPECT_EQ(paths.functional, std::filesystem::path(c.base) / "functional");
    EXPECT_EQ(paths.screenshots, std::filesystem::path(c.base) / "functional" / "screenshots");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CapturePathsForExecutable,
    ::testing::Values(
        PathCase{"/opt/quorvend/quorvend", "/opt/quorvend"},
        PathCase{"/work/main/build/quorvend-invoke", "/work/main/build"},
        // A development build three levels below its project folder.
        PathCase{"/home/u/project/src/target/release/quorvend", "/home/u/project"},
        PathCase{"/home/u/project/src/target/debug/quorvend", "/home/u/project"},
        // The rule is on the whole component, case-sensitive.
        PathCase{"/home/u/project/src/target/Release/quorvend", "/home/u/project/src/target/Release"},
        PathCase{"/home/u/project/src/target/my-release/quorvend", "/home/u/project/src/target/my-release"},
        PathCase{"/home/u/project/src/target/release-x/quorvend", "/home/u/project/src/target/release-x"},
        // Removing a component from the root leaves the root.
        PathCase{"/a/release/quorvend", "/"}, PathCase{"/release/quorvend", "/"}, PathCase{"/quorvend", "/"}));

class NoExecutablePath final : public platform::Environment {
public:
    std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
    Result<std::string> executable_path() const override { return make_error("No such file or directory"); }
};

TEST(CapturePaths, ReportsAMissingExecutablePath) {
    const auto paths = capture_paths(NoExecutablePath{});
    ASSERT_FALSE(paths.ok());
    EXPECT_EQ(paths.error().message, "Failed to get executable path: No such file or directory");
}

TEST(CapturePaths, UsesTheRunningExecutable) {
    const auto paths = capture_paths(platform::ProcessEnvironment{});
    ASSERT_TRUE(paths.ok()) << paths.error().message;
    EXPECT_EQ(paths->screenshots,
              capture_paths_for_executable(std::filesystem::canonical("/proc/self/exe")).screenshots);
}

}  // namespace
}  // namespace qv::capture
