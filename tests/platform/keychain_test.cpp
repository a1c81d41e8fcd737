// The Secret Service keychain against a real gnome-keyring: the one that
// scripts/with-test-services.sh starts, and private bus/keyring pairs of the
// test's own for the unreachable and locked cases. Items are inspected with
// `secret-tool`, the way another program sees them.
#include "platform/keychain.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/test_env.h"
#include "support/temp_folder.h"

namespace qv::platform {
namespace {

using nlohmann::json;

// Probe mode: when this test binary is started with QV_KEYCHAIN_PROBE set, it
// runs those keychain calls in a fresh process (its own bus connection) and
// prints one JSON line per call, before any test runs. A process keeps its
// first session-bus connection for its whole life, so a different bus needs
// a different process.
//   QV_KEYCHAIN_PROBE="set=value;get;remove"  QV_KEYCHAIN_PROBE_SERVICE/ACCOUNT
json result_line(const std::string& op, bool ok, const KeychainError* error, const std::string* value = nullptr) {
    // "value" is present only for a get that found its item; "no_entry" and "message" only when an
    // error is passed.
    json line = {{"op", op}, {"ok", ok}};
    if (value != nullptr)
        line["value"] = *value;
    if (error != nullptr) {
        line["no_entry"] = error->no_entry;
        line["message"] = error->message;
    }
    return line;
}

// Runs each ';'-separated operation on one keychain and prints one JSON line for each known
// operation. Unknown or empty operations print nothing, so the parent can count lines against the
// known operations it sent.
void run_probe(const std::string& ops) {
    const std::string service = std::getenv("QV_KEYCHAIN_PROBE_SERVICE");
    const std::string account = std::getenv("QV_KEYCHAIN_PROBE_ACCOUNT");
    auto keychain = make_secret_service_keychain();
    std::size_t start = 0;
    // Using <= makes the text after the last ';' a segment too. For "get;remove" the first pass
    // takes "get" and sets start to 4; the second finds no ';', takes "remove" and sets start to
    // 11, which ends the loop.
    while (start <= ops.size()) {
        auto end = ops.find(';', start);
        if (end == std::string::npos)
            end = ops.size();
        const std::string op = ops.substr(start, end - start);
        start = end + 1;
        json line;
        if (op == "get") {
            auto got = keychain->get(service, account);
            line = got ? result_line(op, true, nullptr, &got.value()) : result_line(op, false, &got.error());
        } else if (op.rfind("set=", 0) == 0) {
            auto stored = keychain->set(service, account, op.substr(4));
            // The line's op is "set", not "set=value", so callers find it without knowing the
            // value.
            line = result_line("set", stored.ok(), stored ? nullptr : &stored.error());
        } else if (op == "lock") {
            // Locks the default collection, as a screen lock or a timeout would.
            GError* error = nullptr;
            // Locking goes to libsecret directly, not through the Keychain, to lock the default
            // collection the way another program could.
            SecretService* connection = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
            SecretCollection* collection =
                connection == nullptr ? nullptr
                                      : secret_collection_for_alias_sync(connection, SECRET_COLLECTION_DEFAULT,
                                                                         SECRET_COLLECTION_NONE, nullptr, &error);
            bool ok = false;
            if (collection != nullptr) {
                GList* objects = g_list_append(nullptr, collection);
                // ok means at least one object was reported locked.
                ok = secret_service_lock_sync(connection, objects, nullptr, nullptr, &error) > 0;
                g_list_free(objects);
                g_object_unref(collection);
            }
            // message is empty when no GError was set.
            line = {{"op", op}, {"ok", ok}, {"message", error != nullptr ? error->message : ""}};
            if (error != nullptr)
                g_error_free(error);
            if (connection != nullptr)
                g_object_unref(connection);
        } else if (op == "prepare") {
            keychain->prepare();
            // Always ok: the line only marks where prepare ran; its result is not examined.
            line = {{"op", op}, {"ok", true}};
        } else if (op == "remove") {
            auto removed = keychain->remove(service, account);
            line = result_line(op, removed.ok(), removed ? nullptr : &removed.error());
        } else {
            continue;
        }
        std::printf("%s\n", line.dump().c_str());
    }
    // std::_Exit does not flush stdio, so without this flush the printed lines could be lost.
    std::fflush(stdout);
}

// A namespace-scope initializer runs before main, so in probe mode no test runs: the operations
// run, then the process ends with status 0, skipping destructors and atexit handlers.
const bool kProbeMode = [] {
    if (const char* ops = std::getenv("QV_KEYCHAIN_PROBE")) {
        run_probe(ops);
        std::_Exit(0);
    }
    return false;
}();

// Starts this same binary again through /proc/self/exe with the probe variables and the chosen bus
// address, so the operations run on a fresh bus connection, and returns the parsed lines.
std::vector<json> probe(const std::string& ops, const std::string& bus_address, const std::string& service,
                        const std::string& account) {
    test::ChildOptions options;
    options.env = {{"QV_KEYCHAIN_PROBE", ops},
                   {"QV_KEYCHAIN_PROBE_SERVICE", service},
                   {"QV_KEYCHAIN_PROBE_ACCOUNT", account},
                   {"DBUS_SESSION_BUS_ADDRESS", bus_address}};
    // The child's environment names the chosen bus in DBUS_SESSION_BUS_ADDRESS.
    const auto run = test::run_child({"/proc/self/exe"}, options);
    std::vector<json> lines;
    std::size_t start = 0;
    // A last line without a newline is still parsed, and a trailing newline makes no empty entry
    // because the loop stops once start reaches the end.
    while (start < run.standard_output.size()) {
        auto end = run.standard_output.find('\n', start);
        if (end == std::string::npos)
            end = run.standard_output.size();
        lines.push_back(json::parse(run.standard_output.substr(start, end - start)));
        start = end + 1;
    }
    // A non-zero exit is recorded as a failure, but the lines read so far are still returned.
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    return lines;
}

using test::PrivateBus;

class SecretServiceKeychainTest : public testing::Test {
protected:
    void SetUp() override {
        // Inside scripts/with-test-services.sh the private session bus with an
        // unlocked gnome-keyring is always there; without it this is a failure.
        ASSERT_TRUE(test::env("DBUS_SESSION_BUS_ADDRESS").has_value())
            << "run under scripts/with-test-services.sh (needs a session bus with gnome-keyring)";
        // The process id in the service name keeps items of parallel runs apart on the shared
        // keyring.
        m_service = "qv-test-keychain-" + std::to_string(::getpid());
    }

    // Clears both service names this fixture uses, so no item outlives the test even when an
    // assertion failed part way.
    void TearDown() override {
        secret_tool({"clear", "service", m_service});
        secret_tool({"clear", "service", m_service + "-other"});
    }

    // Runs secret-tool with the given arguments, optionally feeding text on stdin, and stops it
    // after 20 seconds.
    test::ChildResult secret_tool(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
        args.insert(args.begin(), "secret-tool");
        test::ChildOptions options;
        options.stdin_text = std::move(input);
        options.time_limit = std::chrono::seconds(20);
        return test::run_child(args, options);
    }

    // Items `secret-tool search --all` lists for the pair.
    int item_count(const std::string& service, const std::string& account) {
        // Counts lines that begin with "[/": each one right after a newline, plus one if the
        // output itself begins that way.
        const auto found = secret_tool({"search", "--all", "service", service, "account", account});
        int count = 0;
        for (std::size_t at = found.standard_output.find("\n[/"); at != std::string::npos;
             at = found.standard_output.find("\n[/", at + 1))
            ++count;
        if (found.standard_output.rfind("[/", 0) == 0)
            ++count;
        return count;
    }

    // Each test object gets its own keychain instance.
    std::unique_ptr<Keychain> m_keychain = make_secret_service_keychain();
    std::string m_service;
};

TEST_F(SecretServiceKeychainTest, TextsComeBackUnchangedAndOtherProgramsSeeThem) {
    // The list covers an empty secret, newlines, blanks at both ends, JSON, text beyond ASCII, and
    // 20003 bytes.
    const std::vector<std::string> secrets = {
        "plain",
        "",
        "two\nlines\n",
        "  blanks around  ",
        "{\"azure_client_id\":\"x\",\"storage_account\":null}",
        "\u043a\u043b\u044e\u0447 \U0001F510 \u00e9",
        std::string(20000, 'x') + "end",
    };
    for (const auto& secret : secrets) {
        SCOPED_TRACE(secret.substr(0, 40));
        ASSERT_TRUE(m_keychain->set(m_service, "round_trip", secret).ok());
        auto got = m_keychain->get(m_service, "round_trip");
        ASSERT_TRUE(got.ok()) << got.error().message;
        EXPECT_EQ(got.value(), secret);
        const auto seen = secret_tool({"lookup", "service", m_service, "account", "round_trip"});
        EXPECT_EQ(seen.exit_code, 0);
        // secret-tool prints the secret exactly as stored, with no added newline, so the
        // comparison is byte for byte.
        EXPECT_EQ(seen.standard_output, secret);
    }
    // Seven sets to one account leave a single item.
    EXPECT_EQ(item_count(m_service, "round_trip"), 1);
}

TEST_F(SecretServiceKeychainTest, SetReplacesTheWholeValueInOneItem) {
    // The second value is shorter than the first, so anything left of the old value would show in
    // the result.
    ASSERT_TRUE(m_keychain->set(m_service, "replace", "a much longer first value").ok());
    ASSERT_TRUE(m_keychain->set(m_service, "replace", "b").ok());
    auto got = m_keychain->get(m_service, "replace");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), "b");
    EXPECT_EQ(item_count(m_service, "replace"), 1);
}

TEST_F(SecretServiceKeychainTest, MissingItemIsToldApartOnGetAndRemove) {
    auto got = m_keychain->get(m_service, "never_stored");
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().no_entry);
    // get and remove both give this exact text and the no_entry flag for an item that does not
    // exist.
    EXPECT_EQ(got.error().message, "No matching entry found in secure storage");

    auto removed = m_keychain->remove(m_service, "never_stored");
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().no_entry);
    EXPECT_EQ(removed.error().message, "No matching entry found in secure storage");
}

TEST_F(SecretServiceKeychainTest, RemoveTouchesOnlyItsOwnPair) {
    const std::string other_service = m_service + "-other";
    ASSERT_TRUE(m_keychain->set(m_service, "one", "1").ok());
    ASSERT_TRUE(m_keychain->set(m_service, "two", "2").ok());
    ASSERT_TRUE(m_keychain->set(other_service, "one", "3").ok());

    // Of the three items that share a service or an account, only the exact service and account
    // pair is removed.
    ASSERT_TRUE(m_keychain->remove(m_service, "one").ok());
    EXPECT_TRUE(m_keychain->get(m_service, "one").error().no_entry);
    EXPECT_EQ(m_keychain->get(m_service, "two").value(), "2");
    EXPECT_EQ(m_keychain->get(other_service, "one").value(), "3");
    EXPECT_NE(secret_tool({"lookup", "service", m_service, "account", "one"}).exit_code, 0);
}

TEST_F(SecretServiceKeychainTest, ItemsWrittenBySecretToolAreReadReplacedAndRemoved) {
    // The item is made by secret-tool with just the service and account attributes, the same pair
    // the keychain reads.
    ASSERT_EQ(secret_tool({"store", "--label=by hand", "service", m_service, "account", "by_hand"}, "from-tool")
                  .exit_code,
              0);
    auto got = m_keychain->get(m_service, "by_hand");
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got.value(), "from-tool");

    ASSERT_TRUE(m_keychain->set(m_service, "by_hand", "from-host").ok());
    EXPECT_EQ(secret_tool({"lookup", "service", m_service, "account", "by_hand"}).standard_output, "from-host");
    EXPECT_EQ(item_count(m_service, "by_hand"), 1);

    ASSERT_TRUE(m_keychain->remove(m_service, "by_hand").ok());
    EXPECT_NE(secret_tool({"lookup", "service", m_service, "account", "by_hand"}).exit_code, 0);
}

TEST_F(SecretServiceKeychainTest, ItemWithFurtherAttributesIsAnotherProgramsItem) {
    // An item with a further attribute does not match the pair: get reports no entry, and set and
    // remove act on a separate item of our own.
    ASSERT_EQ(secret_tool({"store", "--label=other", "service", m_service, "account", "shared", "program", "x"}, "theirs")
                  .exit_code,
              0);
    EXPECT_TRUE(m_keychain->get(m_service, "shared").error().no_entry);
    ASSERT_TRUE(m_keychain->set(m_service, "shared", "ours").ok());
    ASSERT_TRUE(m_keychain->remove(m_service, "shared").ok());
    // The other item still holds its value after our set and remove.
    EXPECT_EQ(secret_tool({"lookup", "service", m_service, "account", "shared", "program", "x"}).standard_output,
              "theirs");
}

TEST_F(SecretServiceKeychainTest, SecretThatIsNotUtf8IsAFailureNotMissing) {
    // The stored bytes are not valid UTF-8.
    ASSERT_EQ(secret_tool({"store", "--label=bytes", "service", m_service, "account", "bytes"}, "\xff\xfe").exit_code,
              0);
    auto got = m_keychain->get(m_service, "bytes");
    ASSERT_FALSE(got.ok());
    EXPECT_FALSE(got.error().no_entry);
    // The failure message must not repeat the raw byte.
    EXPECT_EQ(got.error().message.find('\xff'), std::string::npos);
}

TEST_F(SecretServiceKeychainTest, SetRefusesTextThatIsNotUtf8AndStoresNothing) {
    // A lone 0xc3 begins a two-byte UTF-8 sequence that never ends, so the text is rejected.
    auto stored = m_keychain->set(m_service, "bad_text", "ok\xc3");
    ASSERT_FALSE(stored.ok());
    EXPECT_FALSE(stored.error().no_entry);
    // No entry afterwards shows that the refused set stored nothing.
    EXPECT_TRUE(m_keychain->get(m_service, "bad_text").error().no_entry);
}

TEST_F(SecretServiceKeychainTest, ConcurrentCallsFromManyThreadsStayConsistent) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each thread uses an account of its own, so its get must return the value it just set,
        // whatever the other threads do.
        threads.emplace_back([&, t] {
            const std::string account = "thread_" + std::to_string(t);
            for (int i = 0; i < 10; ++i) {
                const std::string value = account + "#" + std::to_string(i);
                if (!m_keychain->set(m_service, account, value).ok())
                    ++failures;
                auto got = m_keychain->get(m_service, account);
                if (!got.ok() || got.value() != value)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// Only the empty names are refused; a non-empty pair opens.
TEST(KeychainEntryTest, OpenRefusesEmptyNamesAndTouchesNoStorage) {
    auto keychain = make_secret_service_keychain();
    EXPECT_FALSE(KeychainEntry::open(*keychain, "", "account").ok());
    EXPECT_FALSE(KeychainEntry::open(*keychain, "service", "").ok());
    EXPECT_TRUE(KeychainEntry::open(*keychain, "service", "account").ok());
}

// Every line must be a failure that is not a missing entry, with a message that holds the given
// words and no newline.
void expect_failures_not_missing(const std::vector<json>& lines, std::size_t count, const std::string& words) {
    ASSERT_EQ(lines.size(), count);
    for (const auto& line : lines) {
        SCOPED_TRACE(line.dump());
        EXPECT_FALSE(line.at("ok").get<bool>());
        EXPECT_FALSE(line.at("no_entry").get<bool>());
        const auto message = line.at("message").get<std::string>();
        EXPECT_NE(message.find(words), std::string::npos);
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

TEST(SecretServiceUnreachableTest, NoBusFailsEveryCallAndNeverReadsAsMissing) {
    test::TempFolder dir("qv-no-bus");
    // The socket path is in a new empty folder, so nothing listens there and the bus connection
    // cannot open.
    const auto lines = probe("get;set=value;remove", "unix:path=" + dir.path() + "/no-such-socket", "qv-test-nobus",
                             "account");
    expect_failures_not_missing(lines, 3, "Secret Service unavailable: ");
}

TEST(SecretServiceUnreachableTest, BusWithoutASecretServiceFailsEveryCall) {
    PrivateBus bus;
    // This private bus runs with no keyring on it, so the bus answers but no Secret Service does.
    const auto lines = probe("get;set=value;remove", bus.address(), "qv-test-nobus", "account");
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        SCOPED_TRACE(line.dump());
        EXPECT_FALSE(line.at("ok").get<bool>());
        EXPECT_FALSE(line.at("no_entry").get<bool>());
    }
}

TEST(SecretServiceUnreachableTest, StoppedKeyringFailsEveryCall) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start_keyring());
    auto lines = probe("set=kept;get", bus.address(), "qv-test-stopped", "account");
    ASSERT_EQ(lines.size(), 2u);
    // lines[1] is the get, which must return the value the set stored while the keyring ran.
    EXPECT_EQ(lines[1].at("value"), "kept");
    bus.stop_keyring();
    // The second probe is a new process, so it meets the stopped keyring with a fresh connection.
    lines = probe("get;set=value;remove", bus.address(), "qv-test-stopped", "account");
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        SCOPED_TRACE(line.dump());
        EXPECT_FALSE(line.at("ok").get<bool>());
        EXPECT_FALSE(line.at("no_entry").get<bool>());
    }
}

// The connection opened ahead of the first call is the one the calls use;
// where none can be opened, the calls meet the failure themselves, as
// without it.
TEST(SecretServicePrepareTest, CallsAfterPrepareUseItsConnectionOrMeetItsFailure) {
    PrivateBus with_keyring;
    ASSERT_TRUE(with_keyring.start_keyring());
    // lines[0] is the prepare line; the final get, after the remove, must report a missing entry.
    auto lines = probe("prepare;set=ahead;get;remove;get", with_keyring.address(), "qv-test-prepare", "account");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[1].at("ok").get<bool>()) << lines[1].dump();
    EXPECT_EQ(lines[2].at("value"), "ahead");
    EXPECT_TRUE(lines[3].at("ok").get<bool>()) << lines[3].dump();
    EXPECT_TRUE(lines[4].at("no_entry").get<bool>()) << lines[4].dump();

    PrivateBus without_service;
    test::TempFolder dir("qv-no-bus");
    // One bus with no Secret Service and one address where no bus listens.
    for (const std::string& address : {without_service.address(), "unix:path=" + dir.path() + "/no-such-socket"}) {
        SCOPED_TRACE(address);
        lines = probe("prepare;get;set=value", address, "qv-test-prepare", "account");
        ASSERT_EQ(lines.size(), 3u);
        // Starts at 1, because the prepare line at index 0 is always ok.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i].dump());
            EXPECT_FALSE(lines[i].at("ok").get<bool>());
            EXPECT_FALSE(lines[i].at("no_entry").get<bool>());
        }
    }
}

TEST(SecretServiceLockedTest, LockedCollectionIsAFailureNotAMissingItem) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start_keyring());
    // The item is stored and read back first, so the failures later come from the lock and not
    // from a missing item.
    auto lines = probe("set=secret;get", bus.address(), "qv-test-locked", "account");
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(lines[0].at("ok").get<bool>()) << lines[0].dump();
    ASSERT_EQ(lines[1].at("value"), "secret");

    // The lock runs in a process of its own, and the calls after it come from yet another process.
    const auto locked = probe("lock", bus.address(), "qv-test-locked", "account");
    ASSERT_EQ(locked.size(), 1u);
    ASSERT_TRUE(locked[0].at("ok").get<bool>()) << locked[0].dump();

    lines = probe("get;set=other;remove", bus.address(), "qv-test-locked", "account");
    expect_failures_not_missing(lines, 3, "Secure storage is locked");
    // A new item cannot go into the locked collection either.
    lines = probe("set=new", bus.address(), "qv-test-locked", "another_account");
    expect_failures_not_missing(lines, 1, "Secure storage is locked");
}

}  // namespace
}  // namespace qv::platform
