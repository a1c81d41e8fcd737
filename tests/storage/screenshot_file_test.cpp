// Reading a screenshot: only a regular file that lies inside the
// screenshots folder after links are resolved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "storage/screenshot_file.h"
#include "support/temp_folder.h"

namespace qv::storage {
namespace {

namespace fs = std::filesystem;

// The fixture builds a folder laid out as root/functional/screenshots and a sibling
// root/elsewhere. Each holds one file, so reads inside and outside the screenshots folder can be
// compared.
class ScreenshotFileTest : public testing::Test {
protected:
    void SetUp() override {
        // An empty path means the temporary folder could not be made.
        ASSERT_FALSE(m_folder.path().empty());
        m_root = m_folder.path();
        m_screenshots = m_root / "functional" / "screenshots";
        fs::create_directories(m_screenshots);
        fs::create_directories(m_root / "elsewhere");
        write(m_screenshots / "shot.png", "PNG-BYTES");
        write(m_root / "elsewhere" / "secret.png", "SECRET");
    }

    static void write(const fs::path& path, const std::string& content) {
        // Binary mode writes the content byte for byte.
        std::ofstream(path, std::ios::binary) << content;
    }

    test::TempFolder m_folder{"qv-screenshot-"};
    fs::path m_root;
    fs::path m_screenshots;
};

TEST_F(ScreenshotFileTest, ReadsARegularFileInsideTheFolder) {
    auto content = read_screenshot_file(m_screenshots, (m_screenshots / "shot.png").string());
    ASSERT_TRUE(content.ok()) << content.error().message;
    EXPECT_EQ(*content, "PNG-BYTES");
}

TEST_F(ScreenshotFileTest, LinksAreJudgedByWhereTheyLead) {
    // Three links: one inside the folder pointing out, one outside pointing in, and one inside
    // pointing at a device.
    fs::create_symlink(m_root / "elsewhere" / "secret.png", m_screenshots / "out.png");
    fs::create_symlink(m_screenshots / "shot.png", m_root / "elsewhere" / "in.png");
    fs::create_symlink("/dev/null", m_screenshots / "device.png");

    auto out = read_screenshot_file(m_screenshots, (m_screenshots / "out.png").string());
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.error().message.find("not inside the screenshots folder"), std::string::npos) << out.error().message;

    // The device link is refused as lying outside the folder, because its resolved target is
    // judged before its file type.
    auto device = read_screenshot_file(m_screenshots, (m_screenshots / "device.png").string());
    ASSERT_FALSE(device.ok());
    EXPECT_NE(device.error().message.find("not inside the screenshots folder"), std::string::npos);

    // A link elsewhere that leads into the folder reads the file inside.
    auto in = read_screenshot_file(m_screenshots, (m_root / "elsewhere" / "in.png").string());
    ASSERT_TRUE(in.ok()) << in.error().message;
    EXPECT_EQ(*in, "PNG-BYTES");
}

TEST_F(ScreenshotFileTest, RefusesWhatIsNotARegularFile) {
    fs::create_directories(m_screenshots / "folder.png");
    // The directory named "folder.png" and the FIFO both look like screenshots by name alone.
    ASSERT_EQ(::mkfifo((m_screenshots / "fifo.png").c_str(), 0600), 0);
    for (const char* name : {"folder.png", "fifo.png"}) {
        // A FIFO without a writer must not stall the read.
        auto result = read_screenshot_file(m_screenshots, (m_screenshots / name).string());
        ASSERT_FALSE(result.ok()) << name;
        // Both must fail with this exact message.
        EXPECT_EQ(result.error().message, "not a regular file") << name;
    }
}

TEST_F(ScreenshotFileTest, RefusesFilesOutsideAndTheFolderItself) {
    // The screenshots folder itself and its parent are refused, as is an unrelated absolute path.
    for (const fs::path& path : {m_root / "elsewhere" / "secret.png", m_screenshots, m_root / "functional",
                                 fs::path("/etc/hostname")}) {
        auto result = read_screenshot_file(m_screenshots, path.string());
        ASSERT_FALSE(result.ok()) << path;
        EXPECT_NE(result.error().message.find("not inside the screenshots folder"), std::string::npos)
            << result.error().message;
    }
}

TEST_F(ScreenshotFileTest, MissingFileGivesTheSystemsWords) {
    auto result = read_screenshot_file(m_screenshots, (m_screenshots / "none.png").string());
    ASSERT_FALSE(result.ok());
    // A missing file inside the folder gives the operating system's text and error number.
    EXPECT_EQ(result.error().message, "No such file or directory (os error 2)");
}

TEST_F(ScreenshotFileTest, MissingScreenshotsFolderIsSaid) {
    // Once the screenshots folder is gone, any read reports the folder as unavailable, whatever
    // path is asked for.
    fs::remove_all(m_screenshots);
    auto result = read_screenshot_file(m_screenshots, (m_root / "elsewhere" / "secret.png").string());
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find("is not available"), std::string::npos) << result.error().message;
}

// Trailing slashes are dropped and "." names its parent. "..", the root and the empty path give no
// name, and UTF-8 bytes in a name are kept.
TEST(ScreenshotFileName, LastComponentOfThePath) {
    const struct {
        const char* path;
        std::optional<std::string> name;
    } cases[] = {
        {"/a/b/shot.png", "shot.png"},
        {"shot.png", "shot.png"},
        {"/a/b/shot.png/", "shot.png"},
        {"/a/b/shot.png//", "shot.png"},
        {"/a/b/.", "b"},
        {"./x.png", "x.png"},
        {"/a/..", std::nullopt},
        {"..", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/a/b/caf\xC3\xA9.png", "caf\xC3\xA9.png"},
    };
    // The failing path is printed with each mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(screenshot_file_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace qv::storage
