// Names and files of downloads: the suggested name kept when free, numbered
// before its extension when taken, and nothing already there replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include "app_rules/download_destination.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace qv::app {
namespace {

// Only the last path component is kept, and tab and line feed are removed. When nothing usable is
// left, as with "..", an empty name or a trailing slash, the name becomes "download".
TEST(DownloadFileName, KeepsOneComponentOfTheSuggestedName) {
    const std::pair<std::string, std::string> cases[] = {
        {"error_map.png", "error_map.png"},
        {"../../.bashrc", ".bashrc"},
        {"folder/sub/map.png", "map.png"},
        {"tab\tand\nline.png", "tabandline.png"},
        {"..", "download"},
        {"", "download"},
        {"dir/", "download"},
    };
    for (const auto& [suggested, expected] : cases)
        EXPECT_EQ(download_file_name(suggested), expected) << suggested;
}

// n of 0 leaves the name unchanged. The number goes before the last dot, so "report.tar.gz" gives
// "report.tar (1).gz". A name with no dot, or whose only dot leads, gets the number at its end.
TEST(NumberedFileName, PutsTheNumberBeforeTheExtension) {
    const std::tuple<std::string, unsigned, std::string> cases[] = {
        {"error_map.png", 0, "error_map.png"},
        {"error_map.png", 1, "error_map (1).png"},
        {"error_map.png", 12, "error_map (12).png"},
        {"report.tar.gz", 1, "report.tar (1).gz"},
        {"README", 2, "README (2)"},
        {".profile", 1, ".profile (1)"},
    };
    for (const auto& [name, n, expected] : cases)
        EXPECT_EQ(numbered_file_name(name, n), expected) << name << " " << n;
}

// Each test gets a fresh temporary folder. path joins a name onto it, and read returns a file's
// whole text.
class ReserveDownloadFile : public testing::Test {
protected:
    std::string path(const std::string& name) const { return m_folder.path() + "/" + name; }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    test::TempFolder m_folder{"downloads-"};
};

// The name and its (1) variant are already taken, so the reservation falls to (2). It creates an
// empty file there and leaves the contents of both others unchanged.
TEST_F(ReserveDownloadFile, TakesTheFirstFreeNameAndLeavesEveryOtherFileAlone) {
    write("error_map.png", "first");
    write("error_map (1).png", "second");
    auto reserved = reserve_download_file(m_folder.path(), "error_map.png");
    ASSERT_TRUE(reserved.ok()) << reserved.error().message;
    EXPECT_EQ(reserved->path(), path("error_map (2).png"));
    EXPECT_EQ(read(path("error_map.png")), "first");
    EXPECT_EQ(read(path("error_map (1).png")), "second");
    EXPECT_EQ(read(reserved->path()), "");
}

// A symbolic link at the name counts as taken, even though its target does not exist. The
// reservation moves on to (1), and the link's target is never created.
TEST_F(ReserveDownloadFile, NeverWritesThroughALinkAtTheName) {
    const std::string target = path("elsewhere.png");
    ASSERT_EQ(::symlink(target.c_str(), path("error_map.png").c_str()), 0);
    auto reserved = reserve_download_file(m_folder.path(), "error_map.png");
    ASSERT_TRUE(reserved.ok()) << reserved.error().message;
    EXPECT_EQ(reserved->path(), path("error_map (1).png"));
    struct stat ignored {};
    EXPECT_NE(::stat(target.c_str(), &ignored), 0) << "the link's target was created";
}

// Eight threads reserve one name at once. After sorting, unique finding no duplicate proves each
// thread got a different path. Each result must start with the folder's "/error_map", so an error
// message in its place fails that check.
TEST_F(ReserveDownloadFile, GivesDownloadsOfOneNameAtOnceAFileEach) {
    std::vector<std::string> paths(8);
    std::vector<std::thread> threads;
    for (auto& out : paths)
        threads.emplace_back([&] {
            auto reserved = reserve_download_file(m_folder.path(), "error_map.png");
            out = reserved.ok() ? reserved->path() : reserved.error().message;
        });
    for (auto& thread : threads)
        thread.join();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    for (const auto& file : paths)
        EXPECT_EQ(file.rfind(m_folder.path() + "/error_map", 0), 0u) << file;
}

// Missing parent folders such as "new/Downloads" are created. release removes the file only while
// it is still the one the reservation made: after an unlink and a new file at the path, that new
// file survives.
TEST_F(ReserveDownloadFile, CreatesAMissingFolderAndReleasesOnlyItsOwnFile) {
    const std::string folder = path("new/Downloads");
    auto reserved = reserve_download_file(folder, "map.png");
    ASSERT_TRUE(reserved.ok()) << reserved.error().message;
    EXPECT_EQ(reserved->path(), folder + "/map.png");

    // A file that took the name's place since is not removed.
    ASSERT_EQ(::unlink(reserved->path().c_str()), 0);
    std::ofstream(reserved->path()) << "someone else's";
    reserved->release();
    EXPECT_EQ(read(reserved->path()), "someone else's");

    // Releasing an untouched reservation deletes its empty file.
    auto second = reserve_download_file(folder, "other.png");
    ASSERT_TRUE(second.ok());
    second->release();
    struct stat ignored {};
    EXPECT_NE(::stat(second->path().c_str(), &ignored), 0);
}

}  // namespace
}  // namespace qv::app
