#include "core/install_layout.h"

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace qv::core {
namespace {

struct PathCase {
    const char* executable;
    const char* base;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.executable; }

class InstallLayoutForExecutable : public ::testing::TestWithParam<PathCase> {};

TEST_P(InstallLayoutForExecutable, DerivesTheBaseFolder) {
    const PathCase& c = GetParam();
    const InstallLayout paths = install_layout_for_executable(c.executable);
    EXPECT_EQ(paths.base, std::filesystem::path(c.base)) << c.executable;
    EXPECT_EQ(paths.functional, std::filesystem::path(c.base) / "functional");
    EXPECT_EQ(paths.screenshots, std::filesystem::path(c.base) / "functional" / "screenshots");
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallLayoutForExecutable,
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

TEST(InstallLayout, ReportsAMissingExecutablePath) {
    const auto paths = install_layout(NoExecutablePath{});
    ASSERT_FALSE(paths.ok());
    EXPECT_EQ(paths.error().message, "Failed to get executable path: No such file or directory");
}

TEST(InstallLayout, UsesTheRunningExecutable) {
    const auto paths = install_layout(platform::ProcessEnvironment{});
    ASSERT_TRUE(paths.ok()) << paths.error().message;
    EXPECT_EQ(paths->screenshots,
              install_layout_for_executable(std::filesystem::canonical("/proc/self/exe")).screenshots);
}

}  // namespace
}  // namespace qv::core
