#include "capture/captured_file_deletion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "capture/capture_fixtures.h"
#include "support/temp_folder.h"
#include "support/outcome.h"

namespace qv::capture {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::write_file;

const std::string kOutside = "Can only delete files from screenshots directory";
const std::string kTraversal = "Path traversal detected";

// base/functional/screenshots is the capture folder; elsewhere/ and
// other/screenshots/ are folders outside it, one of them with the folder word.
class DeleteCapturedFile : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(shots());
        fs::create_directories(elsewhere());
        fs::create_directories(other_shots());
    }
    fs::path shots() const { return m_root / "base" / "functional" / "screenshots"; }
    fs::path elsewhere() const { return m_root / "elsewhere"; }
    fs::path other_shots() const { return m_root / "other" / "screenshots"; }

    Result<std::string> remove(const std::string& path) const { return delete_captured_file(shots(), path); }

    TempFolder m_root;
};

TEST_F(DeleteCapturedFile, RemovesAScreenshotOnceThenReportsItGone) {
    const fs::path file = shots() / "a.png";
    write_file(file, "png");
    EXPECT_EQ(test::outcome(remove(file.string())), "ok: Successfully deleted local file: a.png");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(test::outcome(remove(file.string())), "ok: File already deleted or doesn't exist: a.png");
}

TEST_F(DeleteCapturedFile, RemovesFilesInSubfoldersAndThroughDotComponents) {
    write_file(shots() / "nested" / "b.png", "png");
    write_file(shots() / "c.png", "png");
    EXPECT_EQ(test::outcome(remove((shots() / "nested" / "b.png").string())), "ok: Successfully deleted local file: b.png");
    EXPECT_EQ(test::outcome(remove(shots().string() + "/./c.png")), "ok: Successfully deleted local file: c.png");
    EXPECT_FALSE(fs::exists(shots() / "c.png"));
}

TEST_F(DeleteCapturedFile, TakesARelativePathFromTheWorkingFolder) {
    write_file(shots() / "rel.png", "png");
    ASSERT_EQ(::chdir((m_root / "base" / "functional").c_str()), 0);
    EXPECT_EQ(test::outcome(remove("screenshots/rel.png")), "ok: Successfully deleted local file: rel.png");
    EXPECT_FALSE(fs::exists(shots() / "rel.png"));
}

struct GuardCase {
    const char* relative;  // appended to the screenshots folder's path
    const char* answer;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.relative; }

class DeleteCapturedFileGuards : public DeleteCapturedFile, public ::testing::WithParamInterface<GuardCase> {};

// Text guards, in their order; every file named here exists, so only a guard
// keeps it.
TEST_P(DeleteCapturedFileGuards, RefusesBeforeTouchingTheFile) {
    const GuardCase& c = GetParam();
    const std::string path = shots().string() + "/" + c.relative;
    for (const char* name : {"A.PNG", "a.jpg", "a(1).png", ".a.png", "x..png"})
        write_file(shots() / name, "png");
    EXPECT_EQ(test::outcome(remove(path)), c.answer) << path;
    for (const char* name : {"A.PNG", "a.jpg", "a(1).png", ".a.png", "x..png"})
        EXPECT_TRUE(fs::exists(shots() / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeleteCapturedFileGuards,
    ::testing::Values(GuardCase{"../screenshots/a.png", "error: Path traversal not allowed"},
                      GuardCase{"missing/../../a.png", "error: Path traversal not allowed"},
                      GuardCase{"x..png", "error: Path traversal not allowed"},
                      GuardCase{"a(1).png", "error: Filename contains invalid characters"},
                      GuardCase{".a.png", "error: Hidden files not allowed"},
                      GuardCase{"A.PNG", "error: Only PNG files can be deleted"},
                      GuardCase{"a.jpg", "error: Only PNG files can be deleted"}));

TEST_F(DeleteCapturedFile, RefusesPathsWithoutAFileName) {
    EXPECT_EQ(test::outcome(remove("")), "error: Invalid file path");
    EXPECT_EQ(test::outcome(remove("/")), "error: Invalid file path");
    EXPECT_EQ(test::outcome(remove(shots().string() + "/.")), "error: Only PNG files can be deleted");
    EXPECT_EQ(test::outcome(remove(std::string("/tmp/screenshots/a\0.png", 23))), "error: Invalid path: contains null bytes");
}

TEST_F(DeleteCapturedFile, RefusesFilesOutsideTheScreenshotsFolder) {
    // Outside the folder, with and without the folder words in the path.
    const std::vector<fs::path> outside = {
        elsewhere() / "a.png",
        elsewhere() / "functional-test.png",
        other_shots() / "a.png",
        m_root / "base" / "functional" / "a.png",
        m_root / "base" / "functional" / "screenshots-old" / "a.png",
    };
    for (const auto& file : outside) {
        write_file(file, "png");
        EXPECT_EQ(test::outcome(remove(file.string())), "error: " + kOutside) << file;
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    // Missing files outside the folder are refused too, not reported as gone.
    EXPECT_EQ(test::outcome(remove((elsewhere() / "gone.png").string())), "error: " + kOutside);
}

TEST_F(DeleteCapturedFile, ChecksWhereALinkLeads) {
    const fs::path outside_target = elsewhere() / "target.png";
    const fs::path other_target = other_shots() / "target.png";
    const fs::path inside_target = shots() / "real.png";
    for (const auto& file : {outside_target, other_target, inside_target})
        write_file(file, "png");

    fs::create_symlink(outside_target, shots() / "out.png");
    fs::create_symlink(other_target, shots() / "other.png");
    fs::create_symlink(inside_target, shots() / "in.png");
    fs::create_directory_symlink(elsewhere(), shots() / "sub");

    EXPECT_EQ(test::outcome(remove((shots() / "out.png").string())), "error: " + kTraversal);
    EXPECT_EQ(test::outcome(remove((shots() / "other.png").string())), "error: " + kTraversal);
    EXPECT_EQ(test::outcome(remove((shots() / "sub" / "target.png").string())), "error: " + kTraversal);
    EXPECT_TRUE(fs::is_symlink(shots() / "out.png"));
    EXPECT_TRUE(fs::is_symlink(shots() / "other.png"));
    EXPECT_TRUE(fs::exists(outside_target));
    EXPECT_TRUE(fs::exists(other_target));

    // A link within the folder is removed itself; its target stays.
    EXPECT_EQ(test::outcome(remove((shots() / "in.png").string())), "ok: Successfully deleted local file: in.png");
    EXPECT_FALSE(fs::is_symlink(shots() / "in.png"));
    EXPECT_TRUE(fs::exists(inside_target));
}

// A folder on the way is swapped for a link to a folder outside (one with
// the folder words, so only the folder rule keeps it) and back, over and
// over, while deletions run: each removes the file inside or nothing.
TEST_F(DeleteCapturedFile, ADeletionRacingAFolderSwappedForALinkRemovesNothingOutside) {
    write_file(other_shots() / "x.png", "outside");
    fs::create_directory(shots() / "race");
    fs::create_directory_symlink(other_shots(), shots() / "spare");
    const int real = ::open((shots() / "race").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real, 0);
    const std::string race = (shots() / "race").string();
    const std::string spare = (shots() / "spare").string();

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, race.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
    });
    int attempts = 0;
    int removed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until && fs::exists(other_shots() / "x.png")) {
        ::close(::openat(real, "x.png", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        const auto result = remove(race + "/x.png");
        ++attempts;
        if (result.ok() && result.value().starts_with("Successfully"))
            ++removed;
    }
    stop = true;
    swapper.join();
    ::close(real);
    EXPECT_TRUE(fs::exists(other_shots() / "x.png")) << "after " << attempts << " deletions";
    EXPECT_GT(attempts, 100);
    std::cout << attempts << " deletions, " << removed << " removed the file inside\n";
}

TEST_F(DeleteCapturedFile, ReportsBrokenAndLoopingLinks) {
    fs::create_symlink(shots() / "nowhere.png", shots() / "dangling.png");
    fs::create_symlink(shots() / "loop.png", shots() / "loop.png");
    EXPECT_EQ(test::outcome(remove((shots() / "dangling.png").string())),
              "ok: File already deleted or doesn't exist: dangling.png");
    EXPECT_EQ(test::outcome(remove((shots() / "loop.png").string())), "error: Invalid path");
    EXPECT_TRUE(fs::is_symlink(shots() / "dangling.png"));
}

TEST_F(DeleteCapturedFile, NeverRemovesAFolderOrOtherKinds) {
    fs::create_directory(shots() / "folder.png");
    EXPECT_EQ(test::outcome(remove((shots() / "folder.png").string())), "error: Failed to delete file: Is a directory");
    EXPECT_TRUE(fs::is_directory(shots() / "folder.png"));

    ASSERT_EQ(::mkfifo((shots() / "pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(test::outcome(remove((shots() / "pipe.png").string())), "error: Failed to delete file: Not a regular file");
    EXPECT_TRUE(fs::exists(shots() / "pipe.png"));

    // A trailing separator after a file name: the path names no folder.
    write_file(shots() / "file.png", "png");
    EXPECT_EQ(test::outcome(remove((shots() / "file.png").string() + "/")), "error: Invalid path");
    EXPECT_TRUE(fs::exists(shots() / "file.png"));
}

TEST_F(DeleteCapturedFile, ReportsAMissingFolderOnTheWayAsGone) {
    EXPECT_EQ(test::outcome(remove((shots() / "no-such-folder" / "a.png").string())),
              "ok: File already deleted or doesn't exist: a.png");
}

TEST_F(DeleteCapturedFile, ReportsARefusedRemoval) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may remove files from a read-only folder";
    write_file(shots() / "locked" / "a.png", "png");
    fs::permissions(shots() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const auto result = remove((shots() / "locked" / "a.png").string());
    fs::permissions(shots() / "locked", fs::perms::owner_all);
    EXPECT_EQ(test::outcome(result), "error: Failed to delete file: Permission denied");
}

}  // namespace
}  // namespace qv::capture
