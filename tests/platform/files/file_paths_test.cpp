// The one "lies inside a folder" rule and resolving, on real paths.
#include "platform/files/file_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/case_name.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

// One table row: a path, a folder, and the expected remainder of the path below that folder.
struct InsideCase {
    const char* name;
    const char* path;
    const char* folder;
    const char* below;  // nullptr: not inside
};

// Lets GoogleTest print a row by its name.
void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }

class StrictlyInside : public testing::TestWithParam<InsideCase> {};

// strictly_inside and path_below must agree: a path is inside exactly when path_below yields a
// remainder, and the remainder must match.
TEST_P(StrictlyInside, ComparesWholeComponents) {
    const InsideCase& c = GetParam();
    const auto below = path_below(c.path, c.folder);
    EXPECT_EQ(strictly_inside(c.path, c.folder), c.below != nullptr);
    if (c.below != nullptr) {
        ASSERT_TRUE(below.has_value());
        EXPECT_EQ(below->string(), c.below);
    } else {
        // The streamed message is built only when the expectation fails, which is when below holds
        // a value.
        EXPECT_FALSE(below.has_value()) << below->string();
    }
}

// The rows show that whole components are compared ("/a/bc" is not inside "/a/b") and that a
// folder is never inside itself, even with a trailing separator. Trailing separators on either
// argument are otherwise ignored, the root holds everything below it, and a relative path is never
// inside an absolute folder.
INSTANTIATE_TEST_SUITE_P(
    Table, StrictlyInside,
    testing::Values(InsideCase{"child", "/a/b/c.png", "/a/b", "c.png"},
                    InsideCase{"deeper", "/a/b/c/d.png", "/a/b", "c/d.png"},
                    InsideCase{"the_folder_itself", "/a/b", "/a/b", nullptr},
                    InsideCase{"the_folder_with_a_separator", "/a/b/", "/a/b", nullptr},
                    InsideCase{"a_longer_name", "/a/bc/d.png", "/a/b", nullptr},
                    InsideCase{"a_shorter_path", "/a", "/a/b", nullptr},
                    InsideCase{"elsewhere", "/x/b/c.png", "/a/b", nullptr},
                    InsideCase{"folder_with_a_separator", "/a/b/c.png", "/a/b/", "c.png"},
                    InsideCase{"path_with_a_separator", "/a/b/c/", "/a/b", "c"},
                    InsideCase{"below_the_root", "/a", "/", "a"},
                    InsideCase{"the_root_itself", "/", "/", nullptr},
                    InsideCase{"relative_and_absolute", "a/b/c", "/a/b", nullptr}),
    test::CaseName());

class FilePaths : public testing::Test {
protected:
    test::TempFolder m_temp{"qv-file-paths"};
    // The root is canonical so expectations compare equal to resolve's results, which contain no
    // links even if the temporary folder lies below one.
    fs::path root() const { return fs::canonical(m_temp.path()); }
};

// resolve follows links, including ones in the middle of the path, and applies "..". A missing
// entry, a dangling link, or a path below a missing entry all fail with ENOENT.
TEST_F(FilePaths, ResolveFollowsEveryLinkAndTellsWhatIsMissing) {
    fs::create_directories(root() / "real" / "inner");
    fs::create_directory_symlink(root() / "real", root() / "link");
    // link/inner/.. is applied after following the link: it gives real, then inner again.
    auto resolved = resolve(root() / "link" / "inner" / ".." / "inner");
    ASSERT_TRUE(resolved) << resolved.error().text();
    EXPECT_EQ(*resolved, root() / "real" / "inner");

    fs::create_symlink(root() / "nowhere", root() / "dangling");
    for (const fs::path& missing : {root() / "absent", root() / "dangling", root() / "absent" / "x"}) {
        auto failed = resolve(missing);
        ASSERT_FALSE(failed) << missing;
        EXPECT_EQ(failed.error().code, ENOENT) << missing;
        EXPECT_EQ(failed.error().text(), "No such file or directory");
    }
}

TEST_F(FilePaths, ResolvesTheExistingPartAndKeepsTheRest) {
    fs::create_directories(root() / "real");
    fs::create_directory_symlink(root() / "real", root() / "link");
    // root/link exists and resolves to real. The missing new/file part is appended unchanged.
    EXPECT_EQ(resolve_existing_part(root() / "link" / "new" / "file"), root() / "real" / "new" / "file");
}

TEST_F(FilePaths, AbsoluteLexicalUsesTheWorkingFolderAndResolvesNoLink) {
    fs::create_directories(root() / "real");
    fs::create_directory_symlink(root() / "real", root() / "link");
    const fs::path saved = fs::current_path();
    // absolute_lexical reads the process working folder. The folder is restored before any
    // assertion, so a failure cannot leave it changed for later tests.
    ASSERT_EQ(::chdir(root().c_str()), 0);
    const fs::path lexical = absolute_lexical("link/./x/../file.png");
    ASSERT_EQ(::chdir(saved.c_str()), 0);
    // "." is dropped and "x/.." collapses by text alone, and link stays unresolved.
    EXPECT_EQ(lexical, root() / "link" / "file.png");
}

}  // namespace
}  // namespace qv::platform
