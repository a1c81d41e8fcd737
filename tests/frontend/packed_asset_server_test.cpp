// The asset server: look-up order, content types and the served policy, on
// small packed fixtures and on the table compiled into the executable.
#include <gtest/gtest.h>

#include <set>

#include "frontend/app_context.h"
#include "frontend/asset_lookup.h"
#include "frontend/packed_asset_server.h"
#include "frontend/packer/asset_packer.h"
#include "frontend/packer/script_elements.h"
#include "frontend_fixtures.h"
#include "support/temp_folder.h"

namespace qv::frontend {
namespace {

using qv::test::TempFolder;

// Returns the first header whose name matches exactly, case included; an absent header and an
// empty value both come back as "".
std::string header(const AssetResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers)
        if (key == name)
            return value;
    return {};
}

// The loop runs while at <= size, so a trailing separator yields a final empty part: "a;" gives
// {"a", ""}, and "" gives {""}; for "a;b" the first find is 1, giving "a", then at = 2 and npos
// clamps to 3, giving "b".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
        const auto end = std::min(text.find(separator, at), text.size());
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// directive -> sources of a served policy ("a b c; d e").
std::map<std::string, std::vector<std::string>> parse_policy(const std::string& policy) {
    std::map<std::string, std::vector<std::string>> directives;
    // Each part loses its leading spaces; its first word becomes the directive and the rest its
    // sources. A repeated directive keeps its last occurrence, and a trailing ';' would add an
    // entry named "" to the count.
    for (auto part : split(policy, ';')) {
        while (part.starts_with(' '))
            part.erase(0, 1);
        auto words = split(part, ' ');
        const std::string name = words.front();
        words.erase(words.begin());
        directives[name] = words;
    }
    return directives;
}

// Takes the CSP section of the compiled app configuration and fills its host placeholders from the
// settings after policy_host_settings has derived the domains.
ContentSecurityPolicy manifest_policy(const core::HostSettings& settings = {}) {
    const core::Json csp =
        core::Json::parse(std::string(packer::compiled_manifest().app_config))["app"]["security"]["csp"];
    auto policy = ContentSecurityPolicy::from_manifest(csp, policy_host_settings(settings));
    EXPECT_TRUE(policy.ok());
    return *policy;
}

// Root and empty paths become "index.html"; exactly one trailing slash is dropped ("/profile//"
// keeps one); query and fragment are cut; escapes decode, %2F included; malformed escapes stay
// literal; a decoded byte that is not UTF-8 becomes U+FFFD, bytes EF BF BD.
TEST(AssetLookup, RequestPathTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "index.html"},
        {"", "index.html"},
        {"/profile", "/profile"},
        {"/profile/", "/profile"},
        {"/profile//", "/profile/"},
        {"/help?x=1#top", "/help"},
        {"/favicon.ico?favicon.0b3bf435.ico", "/favicon.ico"},
        {"/sample-images/google%201.svg", "/sample-images/google 1.svg"},
        {"/a%2Fb", "/a/b"},
        {"/%zz%4", "/%zz%4"},
        {"/bad%FF", "/bad\xEF\xBF\xBD"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(request_path(input), expected) << input;
}

// Candidates run as the path itself, path + ".html", path + "/index.html", then the root document;
// the root request yields the odd ".html.html" candidate, and a doubled leading slash collapses to
// one.
TEST(AssetLookup, KeysAreTriedInTheOrderPathHtmlIndexRoot) {
    EXPECT_EQ(lookup_keys("/profile"),
              (std::vector<std::string>{"/profile", "/profile.html", "/profile/index.html", "/index.html"}));
    EXPECT_EQ(lookup_keys("/"),
              (std::vector<std::string>{"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}));
    EXPECT_EQ(lookup_keys("//x"), (std::vector<std::string>{"/x", "/x.html", "/x/index.html", "/index.html"}));
}

// The type comes from the extension of the last segment only: "/dir.html/file" has none and falls
// to octet-stream, and "__next._tree.txt" is typed by its final ".txt".
TEST(AssetLookup, ContentTypeTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/index.html", "text/html"},
        {"/_next/static/chunks/a.js", "text/javascript"},
        {"/_next/static/chunks/a.css", "text/css"},
        {"/help/index.txt", "text/plain"},
        {"/__next._tree.txt", "text/plain"},
        {"/m.json", "application/json"},
        {"/sample-images/google 1.svg", "image/svg+xml"},
        {"/favicon.ico", "image/x-icon"},
        {"/fonts/a.woff2", "font/woff2"},
        {"/x.png", "image/png"},
        {"/LICENSE", "application/octet-stream"},
        {"/dir.html/file", "application/octet-stream"},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(content_type_for(key), expected) << key;
}

// Packs whatever the test wrote into the folder and serves it with the manifest policy and a
// counting nonce source, so nonces are predictable: 1, 2, 3 across calls.
class FixtureServer : public ::testing::Test {
protected:
    void pack() {
        auto packed = packer::pack_folder(folder.path());
        ASSERT_TRUE(packed.ok()) << packed.error().message;
        table = std::move(*packed);
        // The lambda reads no_randomness on every call, so setting it after pack() still switches
        // the source to returning no nonce.
        server = std::make_unique<PackedAssetServer>(table, manifest_policy(), [this]() -> std::optional<std::string> {
            if (no_randomness)
                return std::nullopt;
            return std::to_string(++nonce_counter);
        });
    }
    TempFolder folder;
    packer::AssetTable table;
    std::unique_ptr<PackedAssetServer> server;
    int nonce_counter = 0;
    bool no_randomness = false;
};

// Where candidates compete, the bare key beats ".html" ("/x") and ".html" beats "/index.html"
// ("/y"). "/%FF" decodes to a replacement character that matches no key, so, like "/missing", it
// gets the root document.
TEST_F(FixtureServer, LookUpOrderTable) {
    folder.write("index.html", "root");
    folder.write("x", "x itself");
    folder.write("x.html", "x html");
    folder.write("y.html", "y html");
    folder.write("y/index.html", "y index");
    folder.write("z/index.html", "z index");
    folder.write("404.html", "not found");
    folder.write("404/index.html", "not found");
    folder.write("a b.svg", "<svg/>");
    pack();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "/index.html"},        {"", "/index.html"},          {"/index.html", "/index.html"},
        {"/x", "/x"},                {"/x/", "/x"},                {"/y", "/y.html"},
        {"/y/", "/y.html"},          {"/z", "/z/index.html"},      {"/z/", "/z/index.html"},
        {"/404", "/404.html"},       {"/404/index.html", "/404/index.html"},
        {"/missing", "/index.html"}, {"/a%20b.svg", "/a b.svg"},   {"/a b.svg", "/a b.svg"},
        {"/a%20b.svg?v=1", "/a b.svg"}, {"/%FF", "/index.html"},
    };
    for (const auto& [path, key] : cases)
        EXPECT_EQ(server->resolve(path), key) << path;
}

// "/help" resolves to help/index.html, so the HTML type and the policy follow the resolved key,
// not the request's lack of an extension; scripts and text files get no policy header.
TEST_F(FixtureServer, DocumentsAreHtmlEvenWithoutAnExtensionAndOthersCarryNoPolicy) {
    folder.write("index.html", "<html><script>boot()</script></html>");
    folder.write("help/index.html", "<html>help</html>");
    folder.write("app.js", "run()");
    folder.write("help/index.txt", "payload");
    pack();
    const auto document = server->serve("/help");
    EXPECT_EQ(document.status, 200);
    EXPECT_EQ(header(document, "Content-Type"), "text/html");
    EXPECT_EQ(document.body, "<html>help</html>");
    EXPECT_FALSE(header(document, "Content-Security-Policy").empty());
    for (const std::string path : {"/app.js", "/help/index.txt"}) {
        const auto response = server->serve(path);
        EXPECT_EQ(response.status, 200);
        EXPECT_TRUE(header(response, "Content-Security-Policy").empty()) << path;
    }
    EXPECT_EQ(header(server->serve("/help/index.txt"), "Content-Type"), "text/plain");
}

// script-src lists the two keywords, then a hash of every packed script file (lib.js too, though
// no document loads it), then one hash per script element of the document in order: the empty body
// of the src element gives the hash of "", and the repeated a() is kept twice. The inline style
// and style attribute are admitted by 'unsafe-inline', not by hashes. A same-origin src needs no
// nonce, so the source is never called.
TEST_F(FixtureServer, ScriptSourcesGetGlobalThenDocumentHashesAndStylesKeepUnsafeInline) {
    folder.write("index.html", "<script src=\"/app.js\"></script><script>a()</script><script>a()</script>"
                               "<style>p{color:red}</style><p style=\"color:blue\">x</p>");
    folder.write("app.js", "run()");
    folder.write("lib.js", "lib()");
    pack();
    const auto response = server->serve("/");
    const auto policy = parse_policy(header(response, "Content-Security-Policy"));
    const std::vector<std::string> script_src = {"'self'",
                                                 "'wasm-unsafe-eval'",
                                                 packer::csp_sha256_source("run()"),
                                                 packer::csp_sha256_source("lib()"),
                                                 packer::csp_sha256_source(""),
                                                 packer::csp_sha256_source("a()"),
                                                 packer::csp_sha256_source("a()")};
    EXPECT_EQ(policy.at("script-src"), script_src);
    EXPECT_EQ(policy.at("style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
    EXPECT_EQ(policy.size(), 10u);
    EXPECT_EQ(nonce_counter, 0) << "no placeholder, no nonce";
}

// Each cross-origin script element gets a nonce attribute drawn afresh per element and per
// request: the first response uses 1 and 2, the second continues at 3. The policy places the
// matching 'nonce-' sources right after the two keywords, and styles never get one.
TEST_F(FixtureServer, EachScriptNoncePlaceholderGetsAFreshNumberPerRequest) {
    folder.write("index.html", "<script src=\"https://cdn.example/a.js\"></script>"
                               "<script src=\"https://cdn.example/b.js\"></script><style>p{}</style>");
    pack();
    const auto first = server->serve("/");
    const auto second = server->serve("/");
    EXPECT_EQ(first.body, "<script src=\"https://cdn.example/a.js\" nonce=\"1\"></script>"
                          "<script src=\"https://cdn.example/b.js\" nonce=\"2\"></script><style>p{}</style>");
    EXPECT_NE(second.body.find("nonce=\"3\""), std::string::npos);
    const auto policy = parse_policy(header(first, "Content-Security-Policy"));
    const auto& script_src = policy.at("script-src");
    EXPECT_EQ(std::vector<std::string>(script_src.begin(), script_src.begin() + 4),
              (std::vector<std::string>{"'self'", "'wasm-unsafe-eval'", "'nonce-1'", "'nonce-2'"}));
    for (const auto& source : policy.at("style-src"))
        EXPECT_FALSE(source.starts_with("'nonce-")) << source;
}

// With no nonce from the source the attribute is emptied and no 'nonce-' source is listed, so the
// policy admits nothing for the cross-origin script.
TEST_F(FixtureServer, WithoutRandomnessNoNonceIsAdmitted) {
    folder.write("index.html", "<script src=\"https://cdn.example/a.js\"></script>");
    pack();
    no_randomness = true;
    const auto response = server->serve("/");
    EXPECT_EQ(response.body, "<script src=\"https://cdn.example/a.js\" nonce=\"\"></script>");
    EXPECT_EQ(header(response, "Content-Security-Policy").find("'nonce-"), std::string::npos);
}

// With no index.html there is nothing to fall back to, so an unmatched path answers 404 while
// existing keys still serve.
TEST_F(FixtureServer, ATableWithoutARootDocumentAnswersNotFound) {
    folder.write("only.css", "p{}");
    pack();
    EXPECT_EQ(server->serve("/missing").status, 404);
    EXPECT_EQ(server->serve("/only.css").status, 200);
}

// Thirty-two draws, all non-empty strings of decimal digits and all distinct.
TEST(RandomNonces, AreDecimalNumbersThatDiffer) {
    const auto nonces = random_nonce_source();
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        const auto generated = nonces();
        ASSERT_TRUE(generated.has_value());
        const auto nonce = *generated;
        EXPECT_FALSE(nonce.empty());
        EXPECT_EQ(nonce.find_first_not_of("0123456789"), std::string::npos) << nonce;
        seen.insert(nonce);
    }
    EXPECT_EQ(seen.size(), 32u);
}

TEST(ManifestPolicy, TenDirectivesWithTheHostSettingsInConnectSrc) {
    core::HostSettings settings;
    settings.identity_signin_host = "login.quorvend.test";
    settings.api_gateway_domain = "gateway.quorvend.test";
    settings.blob_endpoint_domain = "blob.quorvend.test";
    const auto policy = parse_policy(manifest_policy(settings).serialise());
    const std::map<std::string, std::vector<std::string>> expected = {
        {"default-src", {"'self'"}},
        {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'", "data:", "https:", "blob:"}},
        {"font-src", {"'self'", "data:"}},
        {"connect-src",
         {"'self'", "https://login.quorvend.test", "https://*.quorvend.test", "https://*.blob.quorvend.test",
          "https://*.quorvend.test", "https://*.gateway.quorvend.test", "quorvend:", "ipc:"}},
        {"base-uri", {"'self'"}},
        {"form-action", {"'self'"}},
        {"frame-ancestors", {"'none'"}},
        {"object-src", {"'none'"}},
    };
    EXPECT_EQ(policy, expected);
}

// The first label is dropped only while more than two labels remain: "login.quorvend.test" gives
// "quorvend.test", while "quorvend.test" and "blob.test" stay as they are.
TEST(ManifestPolicy, DerivedDomainsDropTheFirstLabelButNeverWidenToATopLevelDomain) {
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
        {"login.microsoftonline.com", "blob.core.windows.net", "microsoftonline.com", "core.windows.net"},
        {"login.quorvend.test", "blob.quorvend.test", "quorvend.test", "quorvend.test"},
        {"quorvend.test", "blob.test", "quorvend.test", "blob.test"},
    };
    for (const auto& [signin, blob, signin_domain, cloud] : cases) {
        core::HostSettings settings;
        settings.identity_signin_host = signin;
        settings.blob_endpoint_domain = blob;
        const auto hosts = policy_host_settings(settings);
        EXPECT_EQ(hosts.identity_signin_domain, signin_domain) << signin;
        EXPECT_EQ(hosts.cloud_service_domain, cloud) << blob;
    }
}

// A placeholder naming no known setting fails the whole policy rather than being left in or
// dropped.
TEST(ManifestPolicy, RefusesAnUnknownSetting) {
    const core::Json csp = {{"connect-src", "'self' https://{nope}"}};
    EXPECT_FALSE(ContentSecurityPolicy::from_manifest(csp, {}).ok());
}

// The real export through the server the window uses.
class PackedFrontEndServer : public ::testing::Test {
protected:
    // Built from the table packed into the executable, with no nonce source passed.
    PackedAssetServer server{packer::packed_front_end(), manifest_policy()};
};

// The export stores pages as folder/index.html, so bare and slashed routes both reach those files,
// while "/404" prefers 404.html over the 404 folder; an unknown route gets the root document.
TEST_F(PackedFrontEndServer, RoutesResolveToTheirDocuments) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/profile", "/profile/index.html"},
        {"/profile/", "/profile/index.html"},
        {"/help", "/help/index.html"},
        {"/auth/callback", "/auth/callback/index.html"},
        {"/auth/backend-callback/", "/auth/backend-callback/index.html"},
        {"/test-azure", "/test-azure/index.html"},
        {"/auth-example-simple", "/auth-example-simple/index.html"},
        {"/404", "/404.html"},
        {"/404.html", "/404.html"},
        {"/404/index.html", "/404/index.html"},
        {"/_not-found", "/_not-found/index.html"},
        {"/no/such/page", "/index.html"},
        {"/sample-images/google%201.svg", "/sample-images/google 1.svg"},
        {"/favicon.ico?favicon.0b3bf435.ico", "/favicon.ico"},
    };
    for (const auto& [path, key] : cases)
        EXPECT_EQ(server.resolve(path), key) << path;
}

// Every inline script that the server returns, after nonce insertion, must have its hash in that
// document's own script-src; each of the ten documents carries at least one inline script, and a
// script body the build never saw has no hash listed.
TEST_F(PackedFrontEndServer, EveryInlineScriptOfEveryDocumentIsAdmittedByItsPolicy) {
    std::size_t documents = 0;
    for (const auto& entry : packer::packed_front_end().entries) {
        if (!entry.key.ends_with(".html"))
            continue;
        ++documents;
        const auto response = server.serve(entry.key);
        ASSERT_EQ(response.status, 200) << entry.key;
        const auto policy = parse_policy(header(response, "Content-Security-Policy"));
        const auto& script_src = policy.at("script-src");
        std::size_t inline_scripts = 0;
        for (const auto& element : packer::find_script_elements(response.body)) {
            if (element.src)
                continue;
            ++inline_scripts;
            const auto hash = packer::csp_sha256_source(element.inline_text);
            EXPECT_NE(std::find(script_src.begin(), script_src.end(), hash), script_src.end()) << entry.key;
        }
        EXPECT_GT(inline_scripts, 0u) << entry.key;
        // An inline script added after the build is not admitted.
        const auto injected = packer::csp_sha256_source("alert(1)");
        EXPECT_EQ(std::find(script_src.begin(), script_src.end(), injected), script_src.end());
        for (const auto& source : policy.at("style-src"))
            EXPECT_FALSE(source.starts_with("'nonce-")) << entry.key;
        EXPECT_EQ(policy.at("style-src").back(), "'unsafe-inline'") << entry.key;
    }
    EXPECT_EQ(documents, 10u);
}

// The fallback serves the root document byte for byte under the root's policy, and script_hashes
// for the unknown path has as many entries as the table's global hashes.
TEST_F(PackedFrontEndServer, AnUnknownPathGetsTheRootDocumentWithTheRootsHashes) {
    const auto root = server.serve("/");
    const auto unknown = server.serve("/does-not-exist");
    EXPECT_EQ(unknown.body, root.body);
    EXPECT_EQ(header(unknown, "Content-Security-Policy"), header(root, "Content-Security-Policy"));
    EXPECT_EQ(server.script_hashes("/does-not-exist").size(), packer::packed_front_end().global_script_hashes.size());
}

}  // namespace
}  // namespace qv::frontend
