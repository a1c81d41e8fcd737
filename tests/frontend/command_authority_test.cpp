// The command authority of window main: the grant table from the compiled
// manifest, the refusal texts, and the four file scopes against real
// folders (with ".." and symbolic links).
#include <gtest/gtest.h>
#include <unistd.h>

#include "frontend/command_authority.h"
#include "frontend/packer/asset_table.h"
#include "frontend_fixtures.h"
#include "support/temp_folder.h"

namespace qv::frontend {
namespace {

using qv::test::TempFolder;
using Verdict = CommandAuthority::Verdict;

class MainWindowGrants : public ::testing::Test {
protected:
    void SetUp() override {
        // Every folder lives under the per-test temporary root, so the scopes resolve against
        // directories that no other test shares.
        folders.app_local_data = (root / "data/com.quorvend.desktop").string();
        folders.app_cache = (root / "cache/com.quorvend.desktop").string();
        folders.resource = (root / "resources").string();
        // Creates the own data subfolder, the cache and the resource folder on disk; the data
        // folder exists only as the parent of the_quorvend, which is why its own path is the one
        // the data-only cases probe.
        for (const auto& folder : {folders.app_local_data + "/the_quorvend", folders.app_cache, folders.resource})
            std::filesystem::create_directories(folder);
        auto built = CommandAuthority::from_manifest(
            core::Json::parse(std::string(packer::compiled_manifest().capabilities)), folders);
        // A fatal assertion in SetUp skips the test body, so no test runs against a half-built
        // authority.
        ASSERT_TRUE(built.ok()) << built.error().message;
        // Held through a pointer because the authority only exists once from_manifest has
        // succeeded, after the fixture is constructed.
        authority = std::make_unique<CommandAuthority>(std::move(*built));
    }

    // The defaults describe the usual caller, the window labelled "main" showing a document from
    // the packed front-end.
    CommandAuthority::Decision decide(std::string_view command, std::string_view window = "main", bool local = true) {
        return authority->decide(AccessRequest{command, window, local});
    }

    // Only an Allowed decision reaches check_path; a refused or unknown command returns its
    // decision text, so such failures never read "forbidden path".
    Status check(std::string_view command, const std::string& path) {
        const auto decision = decide(command);
        if (decision.verdict != Verdict::Allowed)
            return make_error(decision.error);
        return authority->check_path(*decision.grant, path);
    }

    TempFolder root;
    ShellFolders folders;
    std::unique_ptr<CommandAuthority> authority;
};

// "plugin:" is seven characters, so for "plugin:window|title" find('|') is 13 and substr(7, 6)
// yields "window". The six fs grants are the six operations the file scope table exercises. Every
// grant must name the window "main" alone and be local-only.
TEST_F(MainWindowGrants, GrantsOneHundredEighteenCommandsByFacility) {
    std::map<std::string, int> by_facility;
    for (const auto& [command, grant] : authority->grants()) {
        const auto facility = command.substr(7, command.find('|') - 7);
        ++by_facility[facility];
        EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << command;
        EXPECT_TRUE(grant.local_only) << command;
    }
    const std::map<std::string, int> expected = {
        {"app", 5},           {"dialog", 5}, {"event", 4}, {"fs", 6},    {"http", 4},
        {"image", 5},         {"menu", 22},  {"notification", 16},       {"path", 8},
        {"resources", 1},     {"shell", 1},  {"tray", 11}, {"webview", 4}, {"window", 26},
    };
    EXPECT_EQ(by_facility, expected);
    // The per-facility counts already add up to 118; this also pins the total independently of how
    // the command names split.
    EXPECT_EQ(authority->grants().size(), 118u);
}

// Each row pins the verdict, the exact error text and whether a grant pointer comes back.
TEST_F(MainWindowGrants, DecisionTable) {
    struct Case {
        std::string command;
        std::string window;
        bool local;
        Verdict verdict;
        std::string error;
    };
    // An ungranted command, a grant used from the wrong window and a grant used by a non-local
    // document all get the same "not allowed by ACL" text. A name with no '|' is NotFound, and
    // names without the "plugin:" prefix go to the application whatever the window or origin.
    const std::vector<Case> cases = {
        {"plugin:event|listen", "main", true, Verdict::Allowed, ""},
        {"plugin:event|unlisten", "main", true, Verdict::Allowed, ""},
        {"plugin:window|title", "main", true, Verdict::Allowed, ""},
        {"plugin:window|is_maximized", "main", true, Verdict::Allowed, ""},
        {"plugin:window|toggle_maximize", "main", true, Verdict::Allowed, ""},
        {"plugin:webview|toggle_devtools", "main", true, Verdict::Allowed, ""},
        {"plugin:http|fetch", "main", true, Verdict::Allowed, ""},
        {"plugin:shell|open", "main", true, Verdict::Allowed, ""},
        {"plugin:window|set_size", "main", true, Verdict::Refused, "Command plugin:window|set_size not allowed by ACL"},
        {"plugin:window|set_position", "main", true, Verdict::Refused,
         "Command plugin:window|set_position not allowed by ACL"},
        {"plugin:window|set_title", "main", true, Verdict::Refused, "Command plugin:window|set_title not allowed by ACL"},
        {"plugin:window|close", "main", true, Verdict::Refused, "Command plugin:window|close not allowed by ACL"},
        {"plugin:fs|remove", "main", true, Verdict::Refused, "Command plugin:fs|remove not allowed by ACL"},
        {"plugin:fs|rename", "main", true, Verdict::Refused, "Command plugin:fs|rename not allowed by ACL"},
        {"plugin:fs|copy_file", "main", true, Verdict::Refused, "Command plugin:fs|copy_file not allowed by ACL"},
        {"plugin:fs|read_dir", "main", true, Verdict::Refused, "Command plugin:fs|read_dir not allowed by ACL"},
        {"plugin:fs|stat", "main", true, Verdict::Refused, "Command plugin:fs|stat not allowed by ACL"},
        {"plugin:fs|read_text_file", "main", true, Verdict::Refused, "Command plugin:fs|read_text_file not allowed by ACL"},
        // The grant's window pattern is matched against the calling window.
        {"plugin:event|listen", "other", true, Verdict::Refused, "Command plugin:event|listen not allowed by ACL"},
        {"plugin:event|listen", "main2", true, Verdict::Refused, "Command plugin:event|listen not allowed by ACL"},
        // A document not served from the packed front-end.
        {"plugin:event|listen", "main", false, Verdict::Refused, "Command plugin:event|listen not allowed by ACL"},
        {"plugin:window|title", "main", false, Verdict::Refused, "Command plugin:window|title not allowed by ACL"},
        // Names of no command.
        {"plugin:nothing|here", "main", true, Verdict::NotFound, "Command plugin:nothing|here not found"},
        {"plugin:event", "main", true, Verdict::NotFound, "Command plugin:event not found"},
        // Application commands pass to the dispatcher, from anywhere.
        {"is_authenticated", "main", true, Verdict::Application, ""},
        {"save_app_config", "other", false, Verdict::Application, ""},
    };
    for (const auto& c : cases) {
        const auto decision = decide(c.command, c.window, c.local);
        EXPECT_EQ(decision.verdict, c.verdict) << c.command << " " << c.window << " " << c.local;
        EXPECT_EQ(decision.error, c.error) << c.command;
        // A grant is handed out exactly when the verdict is Allowed, never with Refused, NotFound
        // or Application.
        EXPECT_EQ(decision.grant != nullptr, c.verdict == Verdict::Allowed) << c.command;
    }
}

// The four scopes as the rows show them: reads reach the own data folder, the cache and the
// resources; writes, open, write and mkdir reach only the own folder and the cache; exists reaches
// anything under the data folder and the cache but not the resources.
TEST_F(MainWindowGrants, FileScopeTable) {
    const std::string data = folders.app_local_data;
    const std::string own = data + "/the_quorvend";
    const std::string cache = folders.app_cache;
    const std::string resource = folders.resource;
    struct Case {
        std::string command;
        std::string path;
        bool passes;
    };
    // Only paths strictly beneath a scope root pass: the root itself, a sibling in the data folder
    // and relative paths fail. ".." and "." are folded before matching, so "sub/../a.json" passes
    // even though sub is never created.
    const std::vector<Case> cases = {
        {"plugin:fs|read_file", own + "/a.json", true},
        {"plugin:fs|read_file", own + "/deep/er/a.json", true},
        {"plugin:fs|read_file", cache + "/x.bin", true},
        {"plugin:fs|read_file", resource + "/icon.png", true},
        {"plugin:fs|read_file", data + "/elsewhere.json", false},
        {"plugin:fs|read_file", own, false},  // the folder itself is not beneath it
        {"plugin:fs|read_file", "/etc/passwd", false},
        {"plugin:fs|read_file", "relative/a.json", false},
        {"plugin:fs|write_file", own + "/a.json", true},
        {"plugin:fs|write_file", cache + "/a.json", true},
        {"plugin:fs|write_file", resource + "/a.json", false},
        {"plugin:fs|write_file", data + "/a.json", false},
        {"plugin:fs|open", own + "/a.json", true},
        {"plugin:fs|open", resource + "/a.json", false},
        {"plugin:fs|write", cache + "/a.json", true},
        {"plugin:fs|exists", data + "/anything", true},
        {"plugin:fs|exists", own + "/a.json", true},
        {"plugin:fs|exists", cache + "/a", true},
        {"plugin:fs|exists", resource + "/a", false},
        {"plugin:fs|mkdir", cache + "/new", true},
        {"plugin:fs|mkdir", own + "/new", true},
        {"plugin:fs|mkdir", data + "/new", false},
        // ".." cannot climb out of a scope.
        {"plugin:fs|read_file", own + "/../elsewhere.json", false},
        {"plugin:fs|read_file", own + "/sub/../../../../../etc/passwd", false},
        {"plugin:fs|read_file", own + "/sub/../a.json", true},
        {"plugin:fs|write_file", cache + "/./a/../b.json", true},
        {"plugin:fs|exists", data + "/../../../etc", false},
    };
    for (const auto& c : cases) {
        const auto result = check(c.command, c.path);
        EXPECT_EQ(result.ok(), c.passes) << c.command << " " << c.path;
        // The message is compared only when the call really failed; an unexpected pass is reported
        // once by the check above. The message repeats the path as given, not its folded form.
        if (!c.passes && !result.ok()) {
            EXPECT_EQ(result.error().message, "forbidden path: " + c.path);
        }
    }
}

TEST_F(MainWindowGrants, LinksAreResolvedBeforeMatching) {
    const std::string own = folders.app_local_data + "/the_quorvend";
    // A second temporary folder, outside the shell folders, so every link into it leads out of all
    // scopes.
    TempFolder outside;
    outside.write("secret.txt", "secret");
    // A link inside the scope to a folder outside it, and one to a file.
    ASSERT_EQ(::symlink(outside.path().c_str(), (own + "/out").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (own + "/secret.txt").c_str()), 0);
    // A link inside the scope to another place inside it.
    std::filesystem::create_directories(own + "/real");
    // A link whose target stays inside the scope, so resolving it keeps the path admitted.
    ASSERT_EQ(::symlink((own + "/real").c_str(), (own + "/alias").c_str()), 0);
    // A link followed by "..": the system resolves the link first, so the
    // path ends outside even though it reads as inside.
    std::filesystem::create_directories(outside / "deep");
    ASSERT_EQ(::symlink((outside / "deep").c_str(), (own + "/hop").c_str()), 0);

    // "out/new-file.txt" does not exist, yet its parent link resolves outside and the path is
    // refused, so a write cannot create a file through the link; "alias/a.json" passes though
    // a.json is never written.
    const std::vector<std::pair<std::string, bool>> cases = {
        {own + "/out/secret.txt", false},
        {own + "/out/new-file.txt", false},
        {own + "/secret.txt", false},
        {own + "/alias/a.json", true},
        {own + "/hop/../secret.txt", false},
    };
    // The own folder lies in both the read and the write scope, so each path expects the same
    // verdict from both commands.
    for (const auto& [path, passes] : cases) {
        EXPECT_EQ(check("plugin:fs|read_file", path).ok(), passes) << path;
        EXPECT_EQ(check("plugin:fs|write_file", path).ok(), passes) << path;
    }
}

// window|title is granted but carries no file scope, and a grant without a scope rejects every
// path, even one inside the cache.
TEST_F(MainWindowGrants, CommandsWithoutAScopeAdmitNoPath) {
    const auto decision = decide("plugin:window|title");
    ASSERT_EQ(decision.verdict, Verdict::Allowed);
    EXPECT_FALSE(authority->check_path(*decision.grant, folders.app_cache + "/a").ok());
}

// Both texts are built from their argument alone, without an authority, so callers can produce
// them before any decision is made.
TEST(CommandAuthorityTexts, HttpFacilityRefusesEveryUrl) {
    EXPECT_EQ(CommandAuthority::url_refusal_text("https://example.com/x"),
              "url not allowed on the configured scope: https://example.com/x");
    EXPECT_EQ(CommandAuthority::refusal_text("plugin:fs|remove"), "Command plugin:fs|remove not allowed by ACL");
}

// Matching is case-sensitive and covers the whole label: "*" takes any run including all of
// "anything", "?" exactly one character, and "ma*" cannot match the shorter "m".
TEST(WindowPattern, GlobTable) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"main", "main", true}, {"main", "Main", false}, {"main", "main ", false}, {"main", "", false},
        {"*", "anything", true}, {"m*n", "main", true},  {"m?in", "main", true},   {"ma*", "m", false},
    };
    for (const auto& [pattern, label, matches] : cases)
        EXPECT_EQ(window_pattern_matches(pattern, label), matches) << pattern << " " << label;
}

// Each manifest is malformed in a single way: no windows list, an unknown facility, a grant naming
// the undeclared scope "read", a scopes section holding an absolute pattern, and the same
// operation listed twice.
TEST(CapabilityFile, MalformedEntriesAreRefused) {
    const ShellFolders folders{"/d", "/c", "/r"};
    const std::vector<core::Json> cases = {
        core::Json::parse(R"({"grants": {}})"),
        core::Json::parse(R"({"windows": ["main"], "grants": {"nope": ["x"]}})"),
        core::Json::parse(R"({"windows": ["main"], "grants": {"fs": [{"operation": "read_file", "scope": "read"}]}})"),
        core::Json::parse(R"({"windows": ["main"], "scopes": {"read": ["/abs/**"]}, "grants": {}})"),
        core::Json::parse(R"({"windows": ["main"], "grants": {"app": ["name", "name"]}})"),
    };
    for (const auto& capabilities : cases)
        EXPECT_FALSE(CommandAuthority::from_manifest(capabilities, folders).ok()) << capabilities.dump();
}

}  // namespace
}  // namespace qv::frontend
