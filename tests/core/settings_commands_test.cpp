// The settings commands against the real keychain (gnome-keyring of
// scripts/with-test-services.sh), called directly and through
// quorvend-invoke; shell_open with a stand-in `xdg-open` first on PATH.
#include "core/settings_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "commands/host_services.h"
#include "support/child_process.h"
#include "support/invoke_client.h"
#include "support/test_env.h"
#include "support/temp_folder.h"
#include "support/no_events.h"

namespace qv::core {
namespace {

using namespace std::chrono_literals;

// The compact text of an AppConfig with every field empty: six snake_case keys in this order, each
// null, with no spaces. Both an empty read and a save made only of camelCase keys must give
// exactly this.
const char* const kSixNulls =
    R"({"azure_client_id":null,"azure_authority":null,"backend_api_base_url":null,"backend_scope":null,)"
    R"("storage_account":null,"container_names":null})";

// Runs secret-tool with the given arguments after prepending the program name, and feeds input on
// standard input when given; the 20-second limit keeps a stalled keyring from hanging the test.
test::ChildResult secret_tool(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
    args.insert(args.begin(), "secret-tool");
    test::ChildOptions options;
    options.stdin_text = std::move(input);
    options.time_limit = 20s;
    return test::run_child(args, options);
}

// The stored text as another program reads it, or nothing.
std::optional<std::string> stored_text() {
    // Looks the item up by the same service and account attributes the commands use; a nonzero
    // exit, as when no item exists, yields nothing rather than an empty string.
    const auto found = secret_tool({"lookup", "service", "the_quorvend_app_config", "account", "app_configuration"});
    if (found.exit_code != 0)
        return std::nullopt;
    return found.standard_output;
}

// Writes text straight into the item, so reads can be checked against content the commands did not
// produce. A failing ASSERT_EQ here returns only from this helper, not from the calling test.
void store_by_hand(const std::string& text) {
    ASSERT_EQ(secret_tool({"store", "--label=by hand", "service", "the_quorvend_app_config", "account",
                           "app_configuration"},
                          text)
                  .exit_code,
              0);
}

// Deletes the item; its exit status is ignored, so clearing when nothing is stored is not an
// error.
void clear_item() { secret_tool({"clear", "service", "the_quorvend_app_config", "account", "app_configuration"}); }

class SettingsCommandsTest : public testing::Test {
protected:
    // Each test starts and ends with no item stored, so none sees another's value. The bus check
    // comes first, so a missing session bus reports how to run the suite instead of failing later
    // inside the keychain.
    void SetUp() override {
        ASSERT_TRUE(test::env("DBUS_SESSION_BUS_ADDRESS").has_value())
            << "run under scripts/with-test-services.sh (needs a session bus with gnome-keyring)";
        clear_item();
    }
    void TearDown() override { clear_item(); }

    const Context& context() const { return m_services.context(); }

    // m_events is declared before m_services, so it is constructed first and already exists when
    // m_services is built from it.
    test::NoEvents m_events;
    commands::HostServices m_services{m_events};
};

// With the item cleared, a read succeeds with a default AppConfig rather than failing, and that
// default serialises to six nulls.
TEST_F(SettingsCommandsTest, NothingStoredReadsAsSixNulls) {
    auto config = get_app_config(context());
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_EQ(config.value(), AppConfig{});
    EXPECT_EQ(app_config_to_text(config.value()), kSixNulls);
}

TEST_F(SettingsCommandsTest, SaveStoresCompactTextAndGetReadsIt) {
    AppConfig config;
    config.backend_scope = "api://backend/.default";
    auto saved = save_app_config(context(), config);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(saved.value(), "Configuration saved securely");
    // Another program reading the item sees compact JSON with snake_case keys in a fixed order and
    // the unset fields written as null.
    EXPECT_EQ(stored_text(),
              R"({"azure_client_id":null,"azure_authority":null,"backend_api_base_url":null,)"
              R"("backend_scope":"api://backend/.default","storage_account":null,"container_names":null})");
    EXPECT_EQ(get_app_config(context()).value(), config);

    // The second save replaces the first whole.
    AppConfig second;
    // second leaves backend_scope unset, so the equality below shows the first save's scope did
    // not survive.
    second.storage_account = "acct";
    ASSERT_TRUE(save_app_config(context(), second).ok());
    EXPECT_EQ(get_app_config(context()).value(), second);
}

TEST_F(SettingsCommandsTest, ItemRemovedByOtherMeansReadsAsSixNullsAgain) {
    ASSERT_TRUE(save_app_config(context(), AppConfig{"a", "b", "c", "d", "e", "f"}).ok());
    // Removing the item outside the commands turns the next read back into the empty default, not
    // an error.
    clear_item();
    EXPECT_EQ(get_app_config(context()).value(), AppConfig{});
}

TEST_F(SettingsCommandsTest, StoredTextWrittenByOthersIsReadByTheRecordRules) {
    struct Case {
        const char* text;
        std::optional<AppConfig> config;
        std::string error_start;
    };
    // array_form is the expected result of two rows: the six-element array, which maps onto the
    // fields by position, and the object with an unknown key, which is ignored.
    AppConfig array_form;
    array_form.azure_client_id = "c";
    for (const Case& c : {
             Case{R"(["c",null,null,null,null,null])", array_form, ""},
             Case{R"({"azure_client_id":"c","unknown":true})", array_form, ""},
             Case{"not json", std::nullopt, "Failed to parse config: parse error at line 1, column"},
             Case{R"({"storage_account":"a","storage_account":"b"})", std::nullopt,
                  "Failed to parse config: duplicate field `storage_account`"},
             Case{R"({"storage_account":5})", std::nullopt,
                  "Failed to parse config: invalid type: integer `5`, expected a string"},
             Case{"[null,null]", std::nullopt,
                  "Failed to parse config: invalid length 2, expected struct AppConfig with 6 elements"},
         }) {
        SCOPED_TRACE(c.text);
        // Each case overwrites the item, so no clearing is needed between cases.
        store_by_hand(c.text);
        auto read = get_app_config(context());
        if (c.config) {
            ASSERT_TRUE(read.ok()) << read.error().message;
            EXPECT_EQ(read.value(), *c.config);
        } else {
            ASSERT_FALSE(read.ok());
            // rfind(prefix, 0) == 0 checks that the message starts with error_start; the parser's
            // text after it, such as the column, is not pinned.
            EXPECT_EQ(read.error().message.rfind(c.error_start, 0), 0u) << read.error().message;
        }
    }
}

// These bytes fail while the secret is being retrieved, before any parsing, so the message carries
// the retrieve prefix rather than the parse prefix.
TEST_F(SettingsCommandsTest, NonUtf8StoredSecretIsARetrieveFailure) {
    store_by_hand("\xff\xfe");
    auto read = get_app_config(context());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message.rfind("Failed to retrieve config: ", 0), 0u) << read.error().message;
}

// Through the command driver, as the page's calls arrive.
TEST_F(SettingsCommandsTest, DriverSaveThenGet) {
    // The unknown key other is dropped on save: the read below shows only backend_scope set.
    auto saved = test::invoke_one("save_app_config", Json::parse(R"({"config":{"backend_scope":"s","other":1}})"));
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.value, "Configuration saved securely");
    auto got = test::invoke_one("get_app_config");
    ASSERT_TRUE(got.ok) << got.error;
    // The driver's value, turned back into text, has the same compact key order as the stored
    // item.
    EXPECT_EQ(to_json_text(got.value),
              R"({"azure_client_id":null,"azure_authority":null,"backend_api_base_url":null,"backend_scope":"s",)"
              R"("storage_account":null,"container_names":null})");
}

TEST_F(SettingsCommandsTest, DriverGetWithNothingStoredGivesSixNulls) {
    auto got = test::invoke_one("get_app_config", Json::object());
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(to_json_text(got.value), kSixNulls);
}

// Keys match only in snake_case, so the camelCase ones are ignored as unknown; the save still
// succeeds and stores six nulls.
TEST_F(SettingsCommandsTest, DriverCamelCaseKeysStoreSixNulls) {
    auto saved = test::invoke_one(
        "save_app_config", Json::parse(R"({"config":{"azureClientId":"c","backendScope":"s","storageAccount":"a"}})"));
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(stored_text(), kSixNulls);
}

TEST_F(SettingsCommandsTest, DriverArrayForms) {
    // Six values map by position, so the fifth sets storage_account.
    auto six = test::invoke_one("save_app_config", Json::parse(R"({"config":[null,null,null,null,"acct",null]})"));
    ASSERT_TRUE(six.ok) << six.error;
    EXPECT_EQ(stored_text(),
              R"({"azure_client_id":null,"azure_authority":null,"backend_api_base_url":null,"backend_scope":null,)"
              R"("storage_account":"acct","container_names":null})");

    // Five or seven elements are refused while the arguments are decoded, before the keychain is
    // touched, as the unchanged stored text below confirms.
    auto five = test::invoke_one("save_app_config", Json::parse(R"({"config":[null,null,null,null,null]})"));
    EXPECT_FALSE(five.ok);
    EXPECT_EQ(five.error, "invalid args `config` for command `save_app_config`: invalid length 5, expected struct "
                          "AppConfig with 6 elements");
    auto seven = test::invoke_one("save_app_config", Json::parse(R"({"config":[null,null,null,null,null,null,null]})"));
    EXPECT_FALSE(seven.ok);
    // Neither refused call touched the item.
    EXPECT_EQ(stored_text(),
              R"({"azure_client_id":null,"azure_authority":null,"backend_api_base_url":null,"backend_scope":null,)"
              R"("storage_account":"acct","container_names":null})");
}

TEST_F(SettingsCommandsTest, DriverRefusedArgumentsStoreNothingAndTheEarlierItemStays) {
    ASSERT_TRUE(test::invoke_one("save_app_config", Json::parse(R"({"config":{"storage_account":"kept"}})")).ok);
    // before is read once; every refused call below must leave exactly this text.
    const auto before = stored_text();
    ASSERT_TRUE(before.has_value());

    struct Case {
        const char* args;
        const char* error;
    };
    // The last two cases give the same missing-key error, so the key config is matched
    // case-sensitively and Config does not count.
    for (const Case& c : {
             Case{R"({"config":{"storage_account":42}})",
                  "invalid args `config` for command `save_app_config`: invalid type: integer `42`, expected a string"},
             Case{R"({"config":"abc"})", "invalid args `config` for command `save_app_config`: invalid type: string "
                                         "\"abc\", expected struct AppConfig"},
             Case{R"({"config":null})",
                  "invalid args `config` for command `save_app_config`: invalid type: null, expected struct AppConfig"},
             Case{R"({})", "invalid args `config` for command `save_app_config`: command save_app_config missing "
                           "required key config"},
             Case{R"({"Config":{}})", "invalid args `config` for command `save_app_config`: command save_app_config "
                                      "missing required key config"},
         }) {
        SCOPED_TRACE(c.args);
        auto saved = test::invoke_one("save_app_config", Json::parse(c.args));
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.error, c.error);
        EXPECT_EQ(stored_text(), before);
    }
}

TEST(SettingsCommandsUnreachableTest, KeychainFailuresCarryTheirPrefixes) {
    test::TempFolder dir("qv-settings-no-bus");
    // Pointing the bus address at a socket path inside an empty temporary folder leaves the Secret
    // Service unreachable; each command then reports it under its own prefix, retrieve for get and
    // save for save.
    const test::EnvOverrides no_bus = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path() + "/none"}};
    auto got = test::invoke_one("get_app_config", Json::object(), no_bus);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error.rfind("Failed to retrieve config: Secret Service unavailable: ", 0), 0u) << got.error;
    auto saved = test::invoke_one("save_app_config", Json::parse(R"({"config":{}})"), no_bus);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.error.rfind("Failed to save config: Secret Service unavailable: ", 0), 0u) << saved.error;
}

// A stand-in opener that records its argument count and each argument, one
// file per call, then lingers so a caller that waited for it would be slow.
class ShellOpenTest : public testing::Test {
protected:
    void SetUp() override {
        // The script writes its record under a .tmp name and then renames it, so a reader never
        // sees a half-written file, and $$ gives each call its own file. The first line is the
        // argument count, then each argument in brackets, so empty arguments and leading or
        // trailing blanks stay visible.
        test::write_file(m_bin.path() + "/xdg-open",
                         "#!/bin/sh\n"
                         "out=\"" + m_record.path() + "/call.$$\"\n"
                         "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$out.tmp\"\n"
                         "mv \"$out.tmp\" \"$out\"\n"
                         // Lingers until the test lets it go (at most 2 minutes),
                         // then notes that it ended.
                         "i=0; while [ ! -e \"" + m_bin.path() + "/release\" ] && [ $i -lt 1200 ]; do\n"
                         "  sleep 0.1; i=$((i+1)); done\n"
                         "touch \"" + m_record.path() + "/ended.$$\"\n",
                         0755);
        // Puts the script's folder ahead of the inherited PATH so xdg-open resolves to it; PATH
        // must be set in the test's environment.
        m_path = m_bin.path() + ":" + std::string(std::getenv("PATH"));
    }
    void TearDown() override { release_openers(); }

    // Lets every opener go and waits (briefly) until those whose calls are
    // still recorded have ended, so none outlives its folders.
    void release_openers() {
        // The release file ends every lingering script's loop; the wait gives up after about 5
        // seconds (500 × 10 ms).
        test::write_file(m_bin.path() + "/release", "");
        for (int i = 0; i < 500 && count_of("ended.") < count_of("call."); ++i)
            std::this_thread::sleep_for(10ms);
    }

    // Counts files in the record folder whose names start with prefix; "call." also matches a
    // call.<pid>.tmp still being written.
    int count_of(const std::string& prefix) {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_record.path()))
            count += entry.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    // The one recorded call, waiting for it to appear.
    std::string recorded_call() {
        // Polls for about 30 seconds (3000 × 10 ms), skipping .tmp files; an empty string comes
        // back if no call appears, which then fails the caller's comparison.
        for (int i = 0; i < 3000; ++i) {
            for (const auto& entry : std::filesystem::directory_iterator(m_record.path())) {
                const auto name = entry.path().filename().string();
                if (name.rfind("call.", 0) == 0 && name.find(".tmp") == std::string::npos)
                    return test::read_file(entry.path().string());
            }
            std::this_thread::sleep_for(10ms);
        }
        return "";
    }

    test::TempFolder m_bin{"qv-fake-opener"};
    test::TempFolder m_record{"qv-opener-calls"};
    std::string m_path;
};

TEST_F(ShellOpenTest, TextReachesTheOpenerAsOneArgumentUnchangedAndTheCallDoesNotWait) {
    for (const std::string& text : {
             std::string("https://login.example.test/tenant/oauth2/v2.0/authorize?client_id=a&scope=b%20c"),
             std::string("/tmp/some folder/shot 1.png"),
             std::string("mailto:x@example.test?subject=a b"),
             std::string("$(touch /tmp/qv-should-not-exist) ; rm -rf / `id` 'q' \"d\""),
             std::string("--help"),
             std::string(""),
         }) {
        SCOPED_TRACE(text);
        // Each pass empties the record folder and removes the release file, so the new script
        // lingers again and only this pass's record is found.
        for (const auto& entry : std::filesystem::directory_iterator(m_record.path()))
            std::filesystem::remove(entry.path());
        std::filesystem::remove(m_bin.path() + "/release");
        auto answer = test::invoke_one("shell_open", Json{{"path", text}}, {{"PATH", m_path}});
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_TRUE(answer.value.is_null());
        // "1\n[text]\n" means exactly one argument passed unchanged, even for the empty string, a
        // leading --help, or text full of shell syntax.
        EXPECT_EQ(recorded_call(), "1\n[" + text + "]\n");
        // The opener lingers until let go; the answer (and the driver's exit)
        // came while it was still running.
        EXPECT_EQ(count_of("ended."), 0);
        release_openers();
    }
    // The file named in the command-substitution text was never created, so that text reached the
    // opener as data and was not run.
    EXPECT_FALSE(std::filesystem::exists("/tmp/qv-should-not-exist"));
}

TEST_F(ShellOpenTest, DirectCallUsesTheHostsPath) {
    test::NoEvents events;
    commands::HostServices services(events);
    // A direct call looks xdg-open up on this process's own PATH, so PATH is swapped around the
    // call and restored before any assertion can return early.
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", m_path.c_str(), 1);
    auto opened = shell_open(services.context(), "https://example.test/");
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(recorded_call(), "1\n[https://example.test/]\n");
}

TEST_F(ShellOpenTest, WrongArgumentsOpenNothing) {
    auto answer = test::invoke_one("shell_open", Json{{"url", "https://example.test/"}}, {{"PATH", m_path}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error,
              "invalid args `path` for command `shell_open`: command shell_open missing required key path");
    auto number = test::invoke_one("shell_open", Json{{"path", 5}}, {{"PATH", m_path}});
    EXPECT_EQ(number.error, "invalid args `path` for command `shell_open`: invalid type: integer `5`, expected a string");
    // The pause gives a wrongly started opener time to record a call before the count is checked;
    // the same holds in the NUL test below.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count_of("call."), 0);
}

// The opener would get the text cut at the NUL ("https://example.test/"
// or "/tmp/a.png"): nothing is opened.
TEST_F(ShellOpenTest, ATextWithANulOpensNothing) {
    // Lengths are given explicitly because constructing from a plain char pointer would stop at
    // the NUL; 29 and 19 keep the text after it.
    for (const std::string& text : {std::string("https://example.test/\0 --evil", 29),
                                    std::string("/tmp/a.png\0.desktop", 19), std::string("\0", 1)}) {
        auto answer = test::invoke_one("shell_open", Json{{"path", text}}, {{"PATH", m_path}});
        EXPECT_EQ(answer.error,
                  "Failed to start xdg-open: argument 1 holds a NUL character (the system would end the text there)");
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count_of("call."), 0);
}

// An opener that ends at once with a failure (xdg-open finding no browser)
// is reported with its status; its own error text, which quotes the address,
// is not. One that ends well, or runs on, counts as opened.
TEST(ShellOpenEndingTest, AnOpenerThatEndsInFailureIsReportedByItsStatus) {
    test::TempFolder bin("qv-failing-opener");
    // This script prints an error quoting its argument and exits with the status from
    // QV_OPENER_STATUS, so one script covers every case.
    test::write_file(bin.path() + "/xdg-open",
                     "#!/bin/sh\n"
                     "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                     "exit \"$QV_OPENER_STATUS\"\n",
                     0755);
    const std::string path = bin.path() + ":" + std::string(std::getenv("PATH"));
    // An empty expected error means success. Statuses 3 and 4 gain an explanation, other nonzero
    // statuses give only the number, and the script's stderr text never appears.
    const std::pair<const char*, const char*> cases[] = {
        {"0", ""},
        {"3", "Failed to open it: xdg-open ended with status 3 (no program to open it was found)"},
        {"4", "Failed to open it: xdg-open ended with status 4 (the program that opens it failed)"},
        {"9", "Failed to open it: xdg-open ended with status 9"},
    };
    for (const auto& [status, error] : cases) {
        SCOPED_TRACE(status);
        // The address carries a query value, so any of the script's stderr text that reached the
        // answer would show in the compared error.
        auto answer = test::invoke_one("shell_open", Json{{"path", "https://login.example.test/a?state=S3cr3t"}},
                                       {{"PATH", path}, {"QV_OPENER_STATUS", status}});
        if (*error == '\0') {
            EXPECT_TRUE(answer.ok) << answer.error;
        } else {
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.error, error);
        }
    }
}

TEST_F(ShellOpenTest, MissingOpenerFailsToStart) {
    test::TempFolder empty("qv-empty-path");
    // With PATH holding only an empty folder, starting the opener fails and the system's error
    // text follows the start prefix.
    auto answer = test::invoke_one("shell_open", Json{{"path", "https://example.test/"}}, {{"PATH", empty.path()}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "Failed to start xdg-open: No such file or directory");
}

}  // namespace
}  // namespace qv::core
