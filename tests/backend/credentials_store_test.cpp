#include "backend/credentials_store.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/keychain.h"
#include "support/test_env.h"

namespace qv::backend {
namespace {

// Against the real Secret Service of scripts/with-test-services.sh.
class BackendCredentials : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::env("DBUS_SESSION_BUS_ADDRESS") && test::env("QV_TEST_CA_FILE"))
            << "run inside scripts/with-test-services.sh";
        keychain = platform::make_secret_service_keychain();
        ASSERT_TRUE(clear_backend_credentials(*keychain));
    }
    void TearDown() override {
        if (keychain)
            (void)clear_backend_credentials(*keychain);
    }

    std::string get_text() {
        auto stored = get_backend_credentials(*keychain);
        if (!stored)
            return "error " + stored.error().message;
        return stored->has_value() ? "text " + **stored : "null";
    }

    std::unique_ptr<platform::Keychain> keychain;
};

// Another program's view of the item: secret-tool finds it by the same
// service and account attributes.
std::string secret_tool(const std::string& arguments, const std::string& input = {}) {
    const std::string command = "secret-tool " + arguments + " 2>/dev/null";
    if (!input.empty()) {
        FILE* pipe = ::popen(command.c_str(), "w");
        if (pipe == nullptr)
            return "<popen failed>";
        std::fwrite(input.data(), 1, input.size(), pipe);
        return ::pclose(pipe) == 0 ? "" : "<secret-tool failed>";
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "<popen failed>";
    std::string out;
    char buffer[256];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

constexpr const char* kItem = "service the_quorvend_backend_api account backend_credentials";

TEST_F(BackendCredentials, GetBeforeAnySaveIsNull) { EXPECT_EQ(get_text(), "null"); }

TEST_F(BackendCredentials, SaveThenGetGivesTheSameText) {
    for (const std::string& text :
         {std::string(R"({"accessToken":"a.b.c","refreshToken":"r","idToken":"i","expiresAt":1767225600000})"),
          std::string("caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x94\x90"), std::string("  line one\nline two\n"),
          std::string(20000, 'x')}) {
        auto saved = save_backend_credentials(*keychain, text);
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(*saved, "Credentials saved securely");
        EXPECT_EQ(get_text(), "text " + text);
    }
    EXPECT_EQ(secret_tool(std::string("lookup ") + kItem), std::string(20000, 'x'));
}

TEST_F(BackendCredentials, SecondSaveReplacesTheFirst) {
    ASSERT_TRUE(save_backend_credentials(*keychain, "first"));
    ASSERT_TRUE(save_backend_credentials(*keychain, "second"));
    EXPECT_EQ(get_text(), "text second");
}

TEST_F(BackendCredentials, TwoClearsInARow) {
    ASSERT_TRUE(save_backend_credentials(*keychain, "held"));
    auto first = clear_backend_credentials(*keychain);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(*first, "Credentials cleared");
    auto second = clear_backend_credentials(*keychain);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(*second, "No credentials to clear");
    EXPECT_EQ(get_text(), "null");
    EXPECT_EQ(secret_tool(std::string("lookup ") + kItem), "");
}

TEST_F(BackendCredentials, ItemWrittenByAnotherProgramIsRead) {
    ASSERT_EQ(secret_tool(std::string("store --label=outside ") + kItem, "from outside"), "");
    EXPECT_EQ(get_text(), "text from outside");
}

TEST_F(BackendCredentials, NonUtf8SecretIsAFailureNotNull) {
    ASSERT_EQ(secret_tool(std::string("store --label=outside ") + kItem, "ab\xFF\xFE"), "");
    const auto text = get_text();
    EXPECT_EQ(text.rfind("error Failed to retrieve credentials: ", 0), 0u) << text;
    // The item is still there to be cleared.
    auto cleared = clear_backend_credentials(*keychain);
    ASSERT_TRUE(cleared) << cleared.error().message;
    EXPECT_EQ(*cleared, "Credentials cleared");
}

}  // namespace
}  // namespace qv::backend
