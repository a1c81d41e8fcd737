// Making, creating, reading and listing real files and folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/files/created_file.h"
#include "platform/files/file_opening.h"
#include "platform/files/file_status.h"
#include "platform/files/folder_listing.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary root, removed afterwards.
class FileCreation : public testing::Test {
protected:
    fs::path root() const { return m_temp.path(); }
    test::TempFolder m_temp{"qv-file-creation"};
};

// Exclusive creation fails with EEXIST when anything is at the name. That includes a symlink, even
// one whose target does not exist, so nothing is made at the link's target.
TEST_F(FileCreation, CreatesExclusivelyAndNeverThroughALink) {
    fs::create_directories(root() / "downloads");
    // The folder descriptor is the place creation happens. The path given alongside it only shapes
    // the path the created file reports.
    auto folder = open_folder(root() / "downloads");
    ASSERT_TRUE(folder);
    auto created = create_exclusively_below(*folder, root() / "downloads", "a.png");
    ASSERT_TRUE(created) << created.error().text();
    EXPECT_EQ(created->path(), root() / "downloads" / "a.png");
    // A new file starts empty.
    EXPECT_EQ(fs::file_size(created->path()), 0u);

    auto again = create_exclusively_below(*folder, root() / "downloads", "a.png");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, EEXIST);

    // The target does not exist, so following the link would create target.png.
    fs::create_symlink(root() / "target.png", root() / "downloads" / "link.png");
    auto through = create_exclusively_below(*folder, root() / "downloads", "link.png");
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().code, EEXIST);
    // target.png still absent shows the link was not followed.
    EXPECT_FALSE(fs::exists(root() / "target.png"));
}

// remove_if_still_ours removes a created file only if the entry at its name is still that file. It
// removes it from the folder it was created in, even after that folder has moved.
TEST_F(FileCreation, RemovesOnlyTheFileItCreatedAndOnlyInItsFolder) {
    fs::create_directories(root() / "downloads");
    auto folder = open_folder(root() / "downloads");
    ASSERT_TRUE(folder);
    auto replaced = create_exclusively_below(*folder, root() / "downloads", "replaced.png");
    auto moved = create_exclusively_below(*folder, root() / "downloads", "moved.png");
    auto own = create_exclusively_below(*folder, root() / "downloads", "own.png");
    ASSERT_TRUE(replaced && moved && own);

    // Someone else's file now at the name stays.
    fs::remove(root() / "downloads" / "replaced.png");
    // A different file now holds the same name, so removal must leave it alone.
    test::write_file(root() / "downloads" / "replaced.png", "someone else's");
    replaced->remove_if_still_ours();
    EXPECT_EQ(test::read_file(root() / "downloads" / "replaced.png"), "someone else's");

    // The folder moved and another one took its path: removal happens in
    // the folder the file was created in.
    fs::rename(root() / "downloads", root() / "moved-away");
    // After the rename the created file lives under moved-away, and a new downloads folder with
    // its own moved.png takes the old path.
    test::write_file(root() / "downloads" / "moved.png", "new folder's");
    moved->remove_if_still_ours();
    // Removal followed the original folder, not the path.
    EXPECT_FALSE(fs::exists(root() / "moved-away" / "moved.png"));
    EXPECT_EQ(test::read_file(root() / "downloads" / "moved.png"), "new folder's");

    // own.png moved with its folder and is removed there.
    own->remove_if_still_ours();
    EXPECT_FALSE(fs::exists(root() / "moved-away" / "own.png"));
}

// Private folders come out as 0700 and owned by the current user, and private files as 0600. An
// existing folder is left unchanged, a missing parent is not created, and a link at the file's
// name is refused.
TEST_F(FileCreation, PrivateFoldersAndFilesAreClosedToOthers) {
    ASSERT_TRUE(make_private_folder(root() / "private"));
    // NotFollowed examines the entry itself rather than anything it might point to.
    auto folder = status_of(root() / "private", Links::NotFollowed);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->kind, FileKind::Folder);
    EXPECT_EQ(folder->permissions, 0700u);
    EXPECT_EQ(folder->owner, current_user());

    // An existing entry is left as it is, for the caller to judge.
    ASSERT_EQ(::chmod((root() / "private").c_str(), 0755), 0);
    // A second call on an existing folder still succeeds, and it leaves the 0755 mode as it is.
    ASSERT_TRUE(make_private_folder(root() / "private"));
    EXPECT_EQ(status_of(root() / "private", Links::NotFollowed)->permissions, 0755u);
    // Parents are not created, so this fails with ENOENT.
    auto missing_parent = make_private_folder(root() / "none" / "private");
    ASSERT_FALSE(missing_parent);
    EXPECT_EQ(missing_parent.error().code, ENOENT);

    auto file = open_private_file(root() / "private" / "lock");
    ASSERT_TRUE(file) << file.error().text();
    // The status is read from the open descriptor, not by path.
    EXPECT_EQ(status_of(*file)->permissions, 0600u);
    fs::create_symlink(root() / "elsewhere", root() / "private" / "link");
    // A link to a missing target: opening must refuse with ELOOP rather than create elsewhere.
    auto link = open_private_file(root() / "private" / "link");
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().code, ELOOP);
    EXPECT_FALSE(fs::exists(root() / "elsewhere"));
}

// make_folders creates nested folders and can be repeated. read_file and list_folder report
// missing entries and files in the way with their errno codes.
TEST_F(FileCreation, MakesFoldersReadsFilesAndListsFolders) {
    ASSERT_TRUE(make_folders(root() / "a" / "b" / "c"));
    // Making folders that already exist succeeds.
    ASSERT_TRUE(make_folders(root() / "a" / "b" / "c"));
    // 14 bytes with an embedded NUL, so a read that stops at the NUL would fail the comparison.
    test::write_file(root() / "a" / "file", std::string("bytes\0and more", 14));
    // A regular file in the middle of the path blocks creation, and the error reads as ENOTDIR's
    // text.
    auto blocked = make_folders(root() / "a" / "file" / "below");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().text(), "Not a directory");

    auto content = read_file(root() / "a" / "file");
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, std::string("bytes\0and more", 14));
    auto missing = read_file(root() / "a" / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);

    auto names = list_folder(root() / "a");
    ASSERT_TRUE(names);
    // The test sorts the names before comparing, so listing order does not matter. The expected
    // list has no "." or "..".
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"b", "file"}));
    EXPECT_EQ(list_folder(root() / "none").error().code, ENOENT);
    // Listing a regular file fails with ENOTDIR.
    EXPECT_EQ(list_folder(root() / "a" / "file").error().code, ENOTDIR);
}

}  // namespace
}  // namespace qv::platform
