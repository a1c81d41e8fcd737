#include "capture/browser_profiles.h"

#include <cstdlib>
#include <dirent.h>
#include <gtest/gtest.h>

#include "capture/capture_fixtures.h"
#include "platform/environment.h"
#include "support/invoke_client.h"
#include "support/temp_folder.h"
#include "support/outcome.h"

namespace qv::capture {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::write_file;

// The queries read the real process environment; each case runs in a
// process of its own, so setting HOME here touches no other case.
class BrowserProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home());
        ::setenv("HOME", home().c_str(), 1);
        ::unsetenv("CHROME_USER_DATA_DIR");
    }
    fs::path home() const { return m_root / "home"; }
    fs::path chrome() const { return home() / ".config" / "google-chrome"; }

    // The profile names in the order the folder lists them.
    std::vector<std::string> listing_order(const std::vector<std::string>& wanted) const {
        std::vector<std::string> names;
        DIR* dir = ::opendir(chrome().c_str());
        while (const dirent* entry = ::readdir(dir)) {
            for (const auto& name : wanted)
                if (name == entry->d_name)
                    names.push_back(name);
        }
        ::closedir(dir);
        return names;
    }

    TempFolder m_root;
    platform::ProcessEnvironment m_environment;
};

TEST_F(BrowserProfiles, FindsTheDefaultFoldersBelowHome) {
    EXPECT_EQ(get_chrome_user_data_dir(m_environment), std::nullopt);
    EXPECT_EQ(get_edge_user_data_dir(m_environment), std::nullopt);
    fs::create_directories(chrome());
    fs::create_directories(home() / ".config" / "microsoft-edge");
    EXPECT_EQ(get_chrome_user_data_dir(m_environment), chrome());
    EXPECT_EQ(get_edge_user_data_dir(m_environment), home() / ".config" / "microsoft-edge");
    ::unsetenv("HOME");
    EXPECT_EQ(get_chrome_user_data_dir(m_environment), std::nullopt);
}

TEST_F(BrowserProfiles, FollowsALinkedProfileFolder) {
    fs::create_directories(m_root / "real-profile");
    fs::create_directories(home() / ".config");
    fs::create_directory_symlink(m_root / "real-profile", chrome());
    EXPECT_EQ(get_chrome_user_data_dir(m_environment), chrome());
    fs::remove_all(m_root / "real-profile");
    EXPECT_EQ(get_chrome_user_data_dir(m_environment), std::nullopt);
}

TEST_F(BrowserProfiles, EffectiveFolderPrefersTheVariableUnchecked) {
    EXPECT_EQ(test::outcome(get_effective_chrome_user_data_dir(m_environment)),
              "error: Chrome user-data-dir could not be determined");
    fs::create_directories(chrome());
    EXPECT_EQ(test::outcome(get_effective_chrome_user_data_dir(m_environment)), "ok: " + chrome().string());
    ::setenv("CHROME_USER_DATA_DIR", "/no/such/folder", 1);
    EXPECT_EQ(test::outcome(get_effective_chrome_user_data_dir(m_environment)), "ok: /no/such/folder");
    ::setenv("CHROME_USER_DATA_DIR", "", 1);
    EXPECT_EQ(test::outcome(get_effective_chrome_user_data_dir(m_environment)), "ok: ");
}

TEST_F(BrowserProfiles, ProfileAccessNeedsTheFolderAndItsLocalState) {
    EXPECT_EQ(test::outcome(check_chrome_profile_access(m_environment)),
              "error: Chrome User Data directory not found for this platform");
    write_file(chrome() / "Default" / "Preferences", "{}");
    EXPECT_EQ(test::outcome(check_chrome_profile_access(m_environment)),
              "error: Chrome Local State file not found at: \"" + (chrome() / "Local State").string() + "\"");
    // CHROME_USER_DATA_DIR plays no part in this query.
    ::setenv("CHROME_USER_DATA_DIR", m_root.path().c_str(), 1);
    EXPECT_EQ(test::outcome(check_chrome_profile_access(m_environment)),
              "error: Chrome Local State file not found at: \"" + (chrome() / "Local State").string() + "\"");
}

TEST_F(BrowserProfiles, ListsTheProfilesInListingOrder) {
    write_file(chrome() / "Local State", "{}");
    for (const char* name : {"Default", "Profile 1", "System Profile", "Profile 5"})
        write_file(chrome() / name / "Preferences", "{}");
    fs::create_directories(chrome() / "Profile 2");      // no Preferences
    write_file(chrome() / "Profile 3", "a plain file");   // not a folder
    fs::create_directories(chrome() / "Profile 4" / "Preferences");  // a folder counts as an entry
    write_file(m_root / "elsewhere" / "Preferences", "{}");
    fs::create_directory_symlink(m_root / "elsewhere", chrome() / "Profile linked");
    fs::create_directories(chrome() / "default");        // case matters

    const std::vector<std::string> names =
        listing_order({"Default", "Profile 1", "Profile 5", "Profile 4", "Profile linked"});
    std::string list = "[";
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i ? ", \"" : "\"") + names[i] + "\"";
    list += "]";
    EXPECT_EQ(test::outcome(check_chrome_profile_access(m_environment)),
              "ok: \u2705 Chrome User Data accessible at: \"" + chrome().string() + "\"\n\n\U0001F4C1 Found 5 profile(s): " +
                  list);
}

TEST_F(BrowserProfiles, ReportsAnEmptyProfileList) {
    write_file(chrome() / "Local State", "{}");
    EXPECT_EQ(test::outcome(check_chrome_profile_access(m_environment)),
              "ok: \u2705 Chrome User Data accessible at: \"" + chrome().string() +
                  "\"\n\n\U0001F4C1 Found 0 profile(s): []");
}

TEST_F(BrowserProfiles, QuotesPathsWithEscapes) {
    ::setenv("HOME", (m_root / "we\"ird\\home").c_str(), 1);
    const fs::path folder = m_root / "we\"ird\\home" / ".config" / "google-chrome";
    write_file(folder / "Local State", "{}");
    write_file(folder / "Profile \"q\"" / "Preferences", "{}");
    std::string quoted_root = m_root.path();
    EXPECT_EQ(test::outcome(check_chrome_profile_access(m_environment)),
              "ok: \u2705 Chrome User Data accessible at: \"" + quoted_root +
                  "/we\\\"ird\\\\home/.config/google-chrome\"\n\n\U0001F4C1 Found 1 profile(s): [\"Profile \\\"q\\\"\"]");
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(debug_quoted("plain/path"), "\"plain/path\"");
    EXPECT_EQ(debug_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(debug_quoted("t\tn\nr\r"), "\"t\\tn\\nr\\r\"");
    EXPECT_EQ(debug_quoted(std::string("z\0y", 3)), "\"z\\0y\"");
    EXPECT_EQ(debug_quoted("\x01\x1b\x7f"), "\"\\u{1}\\u{1b}\\u{7f}\"");
    EXPECT_EQ(debug_quoted("\xC2\x85"), "\"\\u{85}\"");
    EXPECT_EQ(debug_quoted("caf\xC3\xA9 \xF0\x9F\x93\x81"), "\"caf\xC3\xA9 \xF0\x9F\x93\x81\"");
}

TEST(BrowserProfilesThroughDriver, ReadTheDriversHome) {
    TempFolder root;
    const fs::path chrome = root / "home" / ".config" / "google-chrome";
    write_file(chrome / "Local State", "{}");
    write_file(chrome / "Default" / "Preferences", "{}");
    test::InvokeOptions options;
    options.env = {{"HOME", (root / "home").string()}};
    options.unset_env = {"CHROME_USER_DATA_DIR"};
    const auto run = test::invoke_requests({test::request(1, "check_chrome_profile_access"),
                                            test::request(2, "get_effective_chrome_user_data_dir")},
                                           options);
    ASSERT_NE(run.answer(1), nullptr) << run.transcript();
    ASSERT_NE(run.answer(2), nullptr) << run.transcript();
    EXPECT_EQ(run.answer(1)->value("ok", core::Json()),
              "\u2705 Chrome User Data accessible at: \"" + chrome.string() +
                  "\"\n\n\U0001F4C1 Found 1 profile(s): [\"Default\"]");
    EXPECT_EQ(run.answer(2)->value("ok", core::Json()), chrome.string());
}

}  // namespace
}  // namespace qv::capture
