// The keychain of a running host outlives its keyring daemon: one driver,
// kept running, against a private bus whose gnome-keyring is stopped and
// started again between its calls, and against a secret too large for one
// item.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "support/interactive_driver.h"
#include "support/private_bus.h"

namespace qv::core {
namespace {

Json config_with_scope(const std::string& scope) {
    Json config = Json::object();
    config["backend_scope"] = scope;
    return Json{{"config", config}};
}

std::string scope_of(const Json& answer) {
    if (!answer.is_object() || !answer.contains("ok") || !answer["ok"].is_object())
        return "<" + answer.dump() + ">";
    return answer["ok"].value("backend_scope", "<none>");
}

TEST(KeychainComesBack, ADriverUsesTheKeyringStartedAgainAfterItsDaemonWentAway) {
    test::PrivateBus bus;
    ASSERT_TRUE(bus.start_keyring());
    test::InteractiveDriver driver(bus.env());
    ASSERT_TRUE(driver.started());

    ASSERT_EQ(driver.call("save_app_config", config_with_scope("first")).value("ok", Json()),
              "Configuration saved securely");
    EXPECT_EQ(scope_of(driver.call("get_app_config")), "first");

    bus.stop_keyring();
    // With no daemon every call fails, and none reads as "nothing stored".
    const Json while_gone = driver.call("get_app_config");
    ASSERT_TRUE(while_gone.contains("err")) << while_gone.dump();
    EXPECT_TRUE(while_gone["err"].get<std::string>().starts_with("Failed to retrieve config: ")) << while_gone.dump();
    EXPECT_TRUE(driver.call("save_app_config", config_with_scope("lost")).contains("err"));

    ASSERT_TRUE(bus.start_keyring());
    // The same process reads what the first daemon kept, and stores again.
    EXPECT_EQ(scope_of(driver.call("get_app_config")), "first");
    ASSERT_EQ(driver.call("save_app_config", config_with_scope("second")).value("ok", Json()),
              "Configuration saved securely");
    EXPECT_EQ(scope_of(driver.call("get_app_config")), "second");
    EXPECT_NE(bus.secret_tool({"lookup", "service", "the_quorvend_app_config", "account", "app_configuration"})
                  .standard_output.find("\"second\""),
              std::string::npos);

    // And once more: a second restart in the same process.
    bus.stop_keyring();
    EXPECT_TRUE(driver.call("get_app_config").contains("err"));
    ASSERT_TRUE(bus.start_keyring());
    EXPECT_EQ(scope_of(driver.call("get_app_config")), "second");
    EXPECT_EQ(driver.finish(), 0) << driver.standard_error();
}

TEST(KeychainComesBack, ASecretTooLargeForOneItemIsRefusedBeforeAnythingIsSent) {
    test::PrivateBus bus;
    ASSERT_TRUE(bus.start_keyring());
    test::InteractiveDriver driver(bus.env());
    ASSERT_TRUE(driver.started());
    ASSERT_TRUE(driver.call("save_app_config", config_with_scope("kept")).contains("ok"));

    // The stored text is the record as JSON: its scope plus about 130 bytes.
    for (const std::size_t size : {std::size_t{4} * 1024 * 1024, std::size_t{16} * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const Json refused = driver.call("save_app_config", config_with_scope(std::string(size, 'x')),
                                         std::chrono::seconds(120));
        ASSERT_TRUE(refused.contains("err")) << refused.dump().substr(0, 200);
        const std::string text = refused["err"].get<std::string>();
        EXPECT_TRUE(text.starts_with("Failed to save config: The secret is ")) << text;
        EXPECT_NE(text.find("secure storage keeps at most 4 MiB (4194304 bytes) in one item"), std::string::npos)
            << text;
        EXPECT_LT(text.size(), 200u);
    }
    // The old value stays, the connection stays usable, and a secret just
    // under the bound is stored whole.
    EXPECT_EQ(scope_of(driver.call("get_app_config")), "kept");
    const std::string large(4 * 1024 * 1024 - 200, 'y');
    ASSERT_TRUE(driver.call("save_app_config", config_with_scope(large), std::chrono::seconds(120)).contains("ok"));
    EXPECT_TRUE(scope_of(driver.call("get_app_config", Json::object(), std::chrono::seconds(120))) == large);
    EXPECT_EQ(driver.finish(), 0) << driver.standard_error();
}

}  // namespace
}  // namespace qv::core
