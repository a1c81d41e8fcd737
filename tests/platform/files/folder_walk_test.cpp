// Walking below an open folder by descriptors, on real folders and links.
#include "platform/files/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files/file_opening.h"
#include "platform/files/file_status.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

// top/ holds real/inner/file.txt, a link to a folder outside, a link to a
// file outside, a plain file and a FIFO; outside/ holds what the links reach.
class FolderWalk : public testing::Test {
protected:
    // top and outside are built as siblings in the temporary folder, plus a FIFO made with mode
    // 0600. The opened top folder is kept for every walk.
    void SetUp() override {
        test::write_file(top() / "real" / "inner" / "file.txt", "inside");
        test::write_file(top() / "plain.txt", "plain");
        test::write_file(outside() / "secret.txt", "outside");
        fs::create_directory_symlink(outside(), top() / "away");
        fs::create_symlink(outside() / "secret.txt", top() / "secret.txt");
        ASSERT_EQ(::mkfifo((top() / "pipe").c_str(), 0600), 0);
        auto opened = open_folder(top());
        ASSERT_TRUE(opened) << opened.error().text();
        // Moves the descriptor out of the result into the fixture.
        m_top = std::move(opened).value();
    }
    // outside lies next to top, so a walk can reach it only through the links.
    fs::path top() const { return fs::path(m_temp.path()) / "top"; }
    fs::path outside() const { return fs::path(m_temp.path()) / "outside"; }

    test::TempFolder m_temp{"qv-folder-walk"};
    FileDescriptor m_top;
};

TEST_F(FolderWalk, OpensAndReadsThroughRealFolders) {
    // Redundant "./" and "//" segments are accepted and reach the same file.
    for (const char* relative : {"real/inner/file.txt", "./real//inner/./file.txt"}) {
        auto file = open_below(m_top, relative);
        ASSERT_TRUE(file) << relative << ": " << file.error().text();
        auto content = read_whole_file(*file);
        ASSERT_TRUE(content);
        EXPECT_EQ(*content, "inside");
    }
}

// One row: a relative path that must be refused, and the errno the refusal must carry.
struct RefusedWalk {
    const char* name;
    const char* relative;
    int code;
};

void PrintTo(const RefusedWalk& c, std::ostream* os) { *os << c.name; }

// Combines the fixture with a parameter, so every row runs against a freshly built layout.
class FolderWalkRefusals : public FolderWalk, public testing::WithParamInterface<RefusedWalk> {};

TEST_P(FolderWalkRefusals, NeverLeavesTheTopFolder) {
    const RefusedWalk& c = GetParam();
    auto file = open_below(m_top, c.relative);
    ASSERT_FALSE(file) << c.relative;
    EXPECT_EQ(file.error().code, c.code) << c.relative << ": " << file.error().text();
}

// The rows cover several refusals. A link to a folder partway along, or a file partway along,
// gives ENOTDIR. A link as the last name gives ELOOP. Missing folders and files give ENOENT. Any
// "..", even one that comes back inside, and absolute, "." and empty paths give EINVAL.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderWalkRefusals,
    testing::Values(RefusedWalk{"a_link_to_a_folder_on_the_way", "away/secret.txt", ENOTDIR},
                    RefusedWalk{"a_file_on_the_way", "plain.txt/x", ENOTDIR},
                    RefusedWalk{"a_link_at_the_name", "secret.txt", ELOOP},
                    RefusedWalk{"a_missing_folder", "none/file.txt", ENOENT},
                    RefusedWalk{"a_missing_file", "real/none.txt", ENOENT},
                    RefusedWalk{"up_and_back", "real/../real/inner/file.txt", EINVAL},
                    RefusedWalk{"up_and_out", "../outside/secret.txt", EINVAL},
                    RefusedWalk{"absolute", "/etc/hostname", EINVAL},
                    RefusedWalk{"no_name", ".", EINVAL},
                    RefusedWalk{"empty", "", EINVAL}),
    test::CaseName());

// Opening a FIFO with no writer returns here instead of waiting for one, and its status kind is
// Other.
TEST_F(FolderWalk, AFifoOpensWithoutBlockingAndShowsItsKind) {
    auto pipe = open_below(m_top, "pipe");
    ASSERT_TRUE(pipe) << pipe.error().text();
    auto status = status_of(*pipe);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, FileKind::Other);
}

// remove_entry removes a link itself and leaves its target in place. It refuses a folder with
// EISDIR and leaves the folder there.
TEST_F(FolderWalk, RemovesTheEntryItselfAndNeverAFolder) {
    // walk_below stops at the last name without opening it, and returns the parent folder with
    // that name.
    auto link = walk_below(m_top, "secret.txt");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->name, "secret.txt");
    ASSERT_TRUE(remove_entry(*link));
    EXPECT_FALSE(fs::is_symlink(top() / "secret.txt"));
    EXPECT_TRUE(fs::exists(outside() / "secret.txt"));

    // The parent folder is real, and the name is inner.
    auto folder = walk_below(m_top, "real/inner");
    ASSERT_TRUE(folder);
    auto refused = remove_entry(*folder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EISDIR);
    EXPECT_TRUE(fs::is_directory(top() / "real" / "inner"));
}

// status_below tells the link from its target depending on Links. same_file_as matches the
// followed target with the outside file reached by path.
TEST_F(FolderWalk, StatusTellsLinksFromWhatTheyReach) {
    auto entry = walk_below(m_top, "secret.txt");
    ASSERT_TRUE(entry);
    auto link = status_below(entry->folder, entry->name, Links::NotFollowed);
    auto target = status_below(entry->folder, entry->name, Links::Followed);
    ASSERT_TRUE(link && target);
    EXPECT_EQ(link->kind, FileKind::Link);
    EXPECT_EQ(target->kind, FileKind::Regular);
    auto by_path = status_of(outside() / "secret.txt", Links::NotFollowed);
    ASSERT_TRUE(by_path);
    EXPECT_TRUE(by_path->same_file_as(*target));
    EXPECT_EQ(by_path->owner, current_user());
    // Followed by path goes through the away link to the outside folder.
    auto away = status_of(top() / "away", Links::Followed);
    ASSERT_TRUE(away);
    EXPECT_EQ(away->kind, FileKind::Folder);
}

}  // namespace
}  // namespace qv::platform
