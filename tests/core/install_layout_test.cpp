/*
 * Tests how the install folders are derived from an executable path. A parameterized table checks
 * install_layout_for_executable's base, functional and screenshots folders. install_layout is
 * driven through fake environments that supply the executable path and the variables. Whether a
 * share/quorvend/functional folder exists beside bin picks the rule: without it the build-tree
 * rule holds, and with it the installed rule places screenshots under the user's cache. A missing
 * executable path or cache folder comes back as an error result, whose message is checked word for
 * word.
 */
#include "core/install_layout.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/environment.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

// One table row: the executable path given, and the base folder expected from it.
struct PathCase {
    const char* executable;
    const char* base;
};

// gtest calls PrintTo to name a parameter in its output, so each case is shown by its executable
// path alone.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.executable; }

class InstallLayoutForExecutable : public ::testing::TestWithParam<PathCase> {};

TEST_P(InstallLayoutForExecutable, DerivesTheBaseFolder) {
    const PathCase& c = GetParam();
    const InstallLayout paths = install_layout_for_executable(c.executable);
    // For "/opt/quorvend/quorvend" the base is the executable's folder, "/opt/quorvend". For a
    // folder named exactly release or debug, three components are removed, so
    // ".../project/src/target/release" gives "/home/u/project".
    EXPECT_EQ(paths.base, std::filesystem::path(c.base)) << c.executable;
    // functional and screenshots are fixed subfolders of base, for example
    // "/opt/quorvend/functional" and "/opt/quorvend/functional/screenshots".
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

// An environment with a given executable path and variables.
class FakeEnvironment final : public platform::Environment {
public:
    // The map stands in for the process's variables, and executable_path always succeeds with the
    // given path.
    FakeEnvironment(std::string executable, std::map<std::string, std::string> variables)
        : m_executable(std::move(executable)), m_variables(std::move(variables)) {}
    // A name missing from the map reads as an unset variable.
    std::optional<std::string> get(std::string_view name) const override {
        const auto it = m_variables.find(std::string(name));
        return it == m_variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Result<std::string> executable_path() const override { return m_executable; }

private:
    std::string m_executable;
    std::map<std::string, std::string> m_variables;
};

TEST(InstallLayout, AnInstalledTreeKeepsScreenshotsInTheUsersCacheFolder) {
    // A real folder is needed, since install_layout looks on disk for the share tree.
    test::TempFolder root("qv-layout");
    const fs::path prefix = fs::path(root.path()) / "usr";
    fs::create_directories(prefix / "bin");
    const std::string executable = (prefix / "bin" / "quorvend").string();
    // Without the installed scripts the build-tree rule holds.
    const auto bare = install_layout(FakeEnvironment(executable, {{"HOME", "/home/u"}}));
    ASSERT_TRUE(bare.ok()) << bare.error().message;
    // With no share/quorvend/functional tree yet, functional sits beside the executable inside
    // bin.
    EXPECT_EQ(bare->functional, prefix / "bin" / "functional");

    // Creating this folder after the first call makes the later calls use the installed rule.
    fs::create_directories(prefix / "share" / "quorvend" / "functional");
    const struct {
        std::map<std::string, std::string> variables;
        std::string screenshots;
    } cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.cache/quorvend/screenshots"},
        {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/var/cache/u"}}, "/var/cache/u/quorvend/screenshots"},
        // A relative XDG_CACHE_HOME is not used.
        {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "cache"}}, "/home/u/.cache/quorvend/screenshots"},
    };
    for (const auto& c : cases) {
        const auto paths = install_layout(FakeEnvironment(executable, c.variables));
        ASSERT_TRUE(paths.ok()) << paths.error().message;
        EXPECT_EQ(paths->functional, prefix / "share" / "quorvend" / "functional");
        EXPECT_EQ(paths->screenshots, fs::path(c.screenshots));
    }
    // With an empty map neither variable is set, so no cache folder can be found and the call
    // fails.
    const auto homeless = install_layout(FakeEnvironment(executable, {}));
    ASSERT_FALSE(homeless.ok());
    EXPECT_EQ(homeless.error().message,
              "Failed to find the user's cache folder: neither XDG_CACHE_HOME nor HOME is set");
    // Only a folder named "bin" is an installed tree's.
    fs::create_directories(prefix / "sbin");
    // The share tree exists here too, but the executable's folder is sbin, so the build-tree rule
    // applies.
    const auto other = install_layout(FakeEnvironment((prefix / "sbin" / "quorvend").string(), {{"HOME", "/h"}}));
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other->functional, prefix / "sbin" / "functional");
}

class NoExecutablePath final : public platform::Environment {
public:
    std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
    // install_layout puts "Failed to get executable path: " in front of this text.
    Result<std::string> executable_path() const override { return make_error("No such file or directory"); }
};

TEST(InstallLayout, ReportsAMissingExecutablePath) {
    const auto paths = install_layout(NoExecutablePath{});
    ASSERT_FALSE(paths.ok());
    EXPECT_EQ(paths.error().message, "Failed to get executable path: No such file or directory");
}

TEST(InstallLayout, UsesTheRunningExecutable) {
    // The expected value is the layout derived from the canonical path of this running test
    // binary.
    const auto paths = install_layout(platform::ProcessEnvironment{});
    ASSERT_TRUE(paths.ok()) << paths.error().message;
    EXPECT_EQ(paths->screenshots,
              install_layout_for_executable(std::filesystem::canonical("/proc/self/exe")).screenshots);
}

}  // namespace
}  // namespace qv::core
