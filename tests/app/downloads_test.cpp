// Downloads the page makes in the real window (automation mode, test
// display): saved into the user's download folder, a second file of the same
// name numbered instead of replacing the first, and the page stays.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app_process.h"
#include "support/test_env.h"
#include "webdriver_client.h"
#include "support/temp_folder.h"

namespace qv::app {
namespace {

class WindowDownloadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under scripts/with-test-services.sh";
        // GLib reads the user's folders from $XDG_CONFIG_HOME/user-dirs.dirs.
        std::filesystem::create_directories(m_config.path());
        std::ofstream(m_config.path() + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads() << "\"\n";
        const std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", m_runtime.path()},
                                                        {"XDG_CONFIG_HOME", m_config.path()},
                                                        {"NO_AT_BRIDGE", "1"}};
        m_driver = std::make_unique<test::WebDriverSession>(test::build_dir() + "/quorvend", env, m_runtime.path());
        ASSERT_TRUE(m_driver->ready()) << m_driver->error();
        const core::Json navigated = m_driver->navigate("quorvend://localhost/");
        ASSERT_TRUE(navigated.is_null()) << navigated.dump();
    }

    // Not made in advance: the window creates it.
    std::string downloads() const { return m_config.path() + "/Downloads"; }

    // Clicks a link with the download name to a page-made blob: URL holding `text`.
    void download(const std::string& name, const std::string& text) {
        const core::Json done = m_driver->execute(R"JS(
            const link = document.createElement('a');
            link.href = URL.createObjectURL(new Blob([arguments[1]], { type: 'image/png' }));
            link.download = arguments[0];
            document.body.append(link);
            link.click();
            link.remove();
            return location.href;
        )JS",
                                                  core::Json::array({name, text}));
        EXPECT_EQ(done, "quorvend://localhost/");
    }

    // The file's text once it has that many bytes, or "" when it never does.
    std::string saved(const std::string& name, std::size_t size) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(downloads() + "/" + name, std::ios::binary);
            std::string text{std::istreambuf_iterator<char>(in), {}};
            if (text.size() == size)
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    test::TempFolder m_runtime{"app-runtime-"};
    test::TempFolder m_config{"app-config-"};
    std::unique_ptr<test::WebDriverSession> m_driver;
};

TEST_F(WindowDownloadTest, ASecondFileOfTheSameNameIsNumberedAndThePageStays) {
    download("error_map.png", "first map");
    EXPECT_EQ(saved("error_map.png", 9), "first map");
    download("error_map.png", "second map!");
    EXPECT_EQ(saved("error_map (1).png", 11), "second map!");
    EXPECT_EQ(saved("error_map.png", 9), "first map");

    const core::Json page = m_driver->execute("return [location.href, typeof window.__QUORVEND__];");
    EXPECT_EQ(page, core::Json::array({"quorvend://localhost/", "object"}));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(downloads()))
        ++files;
    EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace qv::app
