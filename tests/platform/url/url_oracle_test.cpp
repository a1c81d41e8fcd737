// The URL parser and the form reader/writer against Node's URL and
// URLSearchParams, which follow the same standard: for each input of the
// tables below the expected answers are computed by `node` at run time.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "platform/url/url.h"

namespace url = qv::platform::url;
using nlohmann::json;

namespace {

// One parse to check: with no base the input is parsed alone; otherwise it is resolved against
// base, and the test first asserts that base parses by itself.
struct Case {
    std::string input;
    std::optional<std::string> base;
};

// Inputs chosen for the places where parsers tend to disagree.
const std::vector<Case> kCases = {
    // Host confusion: WHATWG reads "\" as "/" in special schemes, so the
    // host is the part before it.
    {"https://a.allowed.test\\@evil.example/", {}},
    {"https://a.allowed.test\\\\@evil.example/x", {}},
    {"https://evil.example\\.allowed.test/", {}},
    {"https://user:pa:ss@a.allowed.test/", {}},
    {"https://u@v@a.allowed.test/", {}},
    {"https://@a.allowed.test/", {}},
    {"https://user@/x", {}},
    {"https://:@a.b/", {}},
    {"https://a.allowed.test#@evil.example/", {}},
    {"https://a.allowed.test?@evil.example/", {}},
    {"https://a.allowed.test%2F@evil.example/", {}},
    {"https://a.b/%2e%2E/x", {}},
    {"https://a.b/a/%2e./b/.%2E/c", {}},
    // Case, default ports, dot segments.
    {"HTTPS://EXAMPLE.com:443/a/../b", {}},
    {"http://EXAMPLE.COM:80/./a/./b/..", {}},
    {"http://example.com:0080/", {}},
    {"https://example.com:80/", {}},
    {"ws://h:80/", {}},
    {"wss://h:443/x", {}},
    {"ftp://h:21/", {}},
    {"http://h:65535/", {}},
    {"http://h:65536/", {}},
    {"http://h:8a/", {}},
    {"http://h:/", {}},
    {"http://h:99999999999999999999/", {}},
    {"https://a.b/c/../../../d", {}},
    {"https://a.b/c/..", {}},
    {"https://a.b/c/.", {}},
    {"https://a.b//x//", {}},
    // IPv4 number forms.
    {"http://0x7f.1/", {}},
    {"http://0x7F000001/", {}},
    {"http://2130706433/", {}},
    {"http://017700000001/", {}},
    {"http://127.1/", {}},
    {"http://127.0.1/", {}},
    {"http://0300.0250.0.1/", {}},
    {"http://1.2.3.4./", {}},
    {"http://1.2.3.4.5/", {}},
    {"http://256.0.0.1/", {}},
    {"http://1.2.3.256/", {}},
    {"http://1.2.65536/", {}},
    {"http://4294967295/", {}},
    {"http://4294967296/", {}},
    {"http://0x100000000/", {}},
    {"http://0x/", {}},
    {"http://0x.0x.0/", {}},
    {"http://09.1/", {}},
    {"http://1.2.3.09/", {}},
    {"http://foo.09/", {}},
    {"http://foo.0x4/", {}},
    {"http://foo.1/", {}},
    {"http://1.foo/", {}},
    {"http://%30%78%37%66.1/", {}},
    {"http://１２７.0.0.1/", {}},
    // IPv6.
    {"http://[::1]:80/", {}},
    {"http://[::1]:8080/x", {}},
    {"http://[0:0:0:0:0:0:0:1]/", {}},
    {"http://[1:0:0:2:0:0:0:3]/", {}},
    {"http://[1:0:0:0:2:0:0:3]/", {}},
    {"http://[::ffff:127.0.0.1]/", {}},
    {"http://[::127.0.0.1]/", {}},
    {"http://[1::]/", {}},
    {"http://[ABCD::EF]/", {}},
    {"http://[::1/", {}},
    {"http://[:1]/", {}},
    {"http://[1:2:3:4:5:6:7:8:9]/", {}},
    {"http://[1::1::1]/", {}},
    {"http://[1:2:3]/", {}},
    {"http://[::127.0.0.1.2]/", {}},
    {"http://[::127.00.0.1]/", {}},
    {"http://[www.example.com]/", {}},
    {"http://[::1]x/", {}},
    // IDNA and forbidden host code points.
    {"https://ÉXAMPLE.com", {}},
    {"https://xn--exmple-cua.com/", {}},
    {"https://XN--EXMPLE-CUA.com/", {}},
    {"https://bücher.de/", {}},
    {"https://faß.de/", {}},
    {"https://☃.net/", {}},
    {"https://ﬁ.com/", {}},
    {"https://a\xE2\x80\x8D" "b.com/", {}},
    {"https://example。com/", {}},
    {"https://ex%41mple.com/", {}},
    {"https://exa%23mple.org/", {}},
    {"https://ex ample.org/", {}},
    {"https://ex<ample.org/", {}},
    {"https://ex^ample.org/", {}},
    {"https://ex|ample.org/", {}},
    {"https://ex%ample.org/", {}},
    {"https://a_b.c-d.test/", {}},
    {"https://-a-.test/", {}},
    {"https://ab--cd.test/", {}},
    {"https://a..b/", {}},
    {"https://a.b./", {}},
    {"https://\xC2\xAD/", {}},
    {"https://%ff.com/", {}},
    {"https://%C3%89xample.com/", {}},
    {"https://a.allowed.test.evil.example/", {}},
    {"https://%E2%98%83.net/", {}},
    {"https://xn--ls8h.la/", {}},
    {"https://a.\xD7\x90/", {}},
    {"https://\xD7\x90" "a.com/", {}},
    {"https://\xE2\x80\x8D.com/", {}},
    {"https://a\xE2\x80\x8C" "b.com/", {}},
    {"https://x\xCC\x81.com/", {}},
    {"https://\xCC\x81x.com/", {}},
    {"https://EXAMPLE.XN--P1AI/", {}},
    // An ASCII domain that ends in a number is still read as IPv4.
    {"https://xn--ab-.com/", {}},
    {"http://xn--1.2/", {}},
    {"https://a.xn--a.0x1/", {}},
    {"https://xn--a.\xC3\xBC/", {}},
    {"https://\xEF\xBC\xA1.com/", {}},
    // Whitespace: stripped tabs and newlines, trimmed ends, encoded inside.
    {" \t https://a.b/c d?e f#g h", {}},
    {"https://a.b/c\td\ne\rf", {}},
    {"\x01\x1F https://a.b/\x7F \x01", {}},
    {"ht\ntps://a.b/", {}},
    {"https://a\t.b/", {}},
    // Percent-encode sets.
    {"https://a.b/p\"<>`{}|[]'?q\"<>`{}|^[]'#f\"<>`{}|^[]'", {}},
    {"thequorvend://x/p\"<>`{}?q\"<>'#f'", {}},
    {"https://a.b/%?%#%", {}},
    {"https://a.b/%zz%4a%4A", {}},
    {"https://a.b/é?é#é", {}},
    {"https://a.b/\xF0\x9F\x98\x80", {}},
    {"https://u ser:pa ss@a.b/", {}},
    {"https://u%40:p@a.b/", {}},
    {"https://ü:ö@a.b/", {}},
    // Other special and non-special schemes.
    {"file:///x", {}},
    {"file://localhost/etc/hostname", {}},
    {"file://127.0.0.1/etc/hostname", {}},
    {"file:///C:/x/../..", {}},
    {"file:c:\\x", {}},
    {"FILE:///a", {}},
    {"file://host/a?b#c", {}},
    {"javascript:alert(1)", {}},
    {"JavaScript:alert(1)", {}},
    {"mailto:user@example.org", {}},
    {"data:text/plain,hi there", {}},
    {"gopher://127.0.0.1:70/x", {}},
    {"thequorvend://auth/callback?code=a&state=b", {}},
    {"thequorvend://auth/callback?code=a%2Bb+c&state=x#frag", {}},
    {"thequorvend:/auth/callback", {}},
    {"thequorvend:auth/callback", {}},
    {"thequorvend://AUTH/Callback", {}},
    {"thequorvend://a b/", {}},
    {"thequorvend://a%20b/", {}},
    {"thequorvend://[::1]/", {}},
    {"thequorvend://a:99/", {}},
    {"thequorvend://a\\b/c", {}},
    {"thequorvend:///p", {}},
    {"web+demo:/.//not-a-host/", {}},
    {"web+demo:/path/..//not-a-host/", {}},
    {"nonspecial:/a/../b", {}},
    {"a1+-.:x", {}},
    {"1a:x", {}},
    {"sc:\\../", {}},
    {"sc://ñ.com/", {}},
    {"sc://%/", {}},
    {"sc:// /", {}},
    {"sc://@/", {}},
    {"sc://te@s:t@/", {}},
    {"sc://:/", {}},
    {"sc://:12/", {}},
    {"sc://a/?x#y", {}},
    // Special without slashes or with too many.
    {"https:example.org", {}},
    {"https:/example.org", {}},
    {"https:///example.org", {}},
    {"https:\\\\example.org", {}},
    {"http://", {}},
    {"https://#fragment", {}},
    {"https://:443", {}},
    {"https://?", {}},
    {"", {}},
    {"   ", {}},
    {"example", {}},
    {"//a.b/c", {}},
    // Relative references against a base.
    {"", std::string("https://a.b/c/d?q#f")},
    {"#g", std::string("https://a.b/c/d?q#f")},
    {"?x", std::string("https://a.b/c/d?q#f")},
    {"e", std::string("https://a.b/c/d?q#f")},
    {"../e", std::string("https://a.b/c/d?q#f")},
    {"../../../e", std::string("https://a.b/c/d?q#f")},
    {"/e", std::string("https://a.b/c/d?q#f")},
    {"\\e", std::string("https://a.b/c/d?q#f")},
    {"//x.y/z", std::string("https://a.b/c/d?q#f")},
    {"\\\\x.y\\z", std::string("https://a.b/c/d?q#f")},
    {"https:e", std::string("https://a.b/c/d?q#f")},
    {"http:e", std::string("https://a.b/c/d?q#f")},
    {"https:/e", std::string("https://u:p@a.b:8443/c/d")},
    {"e", std::string("https://u:p@a.b:8443/c/d")},
    {"./", std::string("https://a.b/c/d")},
    {"..", std::string("https://a.b/c/d")},
    {"e", std::string("thequorvend://auth/callback")},
    {"/e", std::string("thequorvend://auth/callback")},
    {"e", std::string("mailto:x@y")},
    {"#e", std::string("mailto:x@y")},
    {"x", std::string("file:///C:/a/b")},
    {"/x", std::string("file:///C:/a/b")},
    {"//h/x", std::string("file:///C:/a/b")},
    {"?q", std::string("file:///a/b")},
    {"C|/x", std::string("file:///a/b")},
    {"https://other.test/", std::string("https://a.b/")},
};

// Where Node 20 has not followed the standard's later changes: the
// standard's answer (ours) beside Node's (nothing for a failure). Node is
// asked too, so a Node that catches up shows here.
struct NodeLag {
    // Parsed with no base, in both our parser and Node.
    std::string input;
    // The href our parser must produce; nullopt would mean our parse must fail.
    std::optional<std::string> standard;
    // Node's href, or nullopt when Node's URL constructor throws; the test compares it with what
    // Node answers now, so a change in Node shows up.
    std::optional<std::string> node;
};

// The first six entries are ASCII hosts that Node rejects, so their node answer is nullopt; the
// rest differ only in escaping, e.g. "sc:a ?b" becomes "sc:a%20?b" under the standard while Node
// keeps the space.
const std::vector<NodeLag> kNodeLags = {
    // An ASCII domain is only lower-cased, "xn--" labels that are not valid
    // Punycode included.
    {"https://xn--a.com/", "https://xn--a.com/", std::nullopt},
    {"https://XN--A.com/", "https://xn--a.com/", std::nullopt},
    {"https://xn--/", "https://xn--/", std::nullopt},
    {"https://xn--zz.com/", "https://xn--zz.com/", std::nullopt},
    {"https://xn--8i7caa.famitei.net/x", "https://xn--8i7caa.famitei.net/x", std::nullopt},
    {"https://xn--a.xn--nxa/", "https://xn--a.xn--nxa/", std::nullopt},
    // "^" is in the path percent-encode set.
    {"https://a.b/p^q?r^#s^", "https://a.b/p%5Eq?r^#s^", "https://a.b/p^q?r^#s^"},
    // The last space of an opaque path before "?" or "#" is escaped.
    {"sc:a ?b", "sc:a%20?b", "sc:a ?b"},
    {"sc:a  #f", "sc:a %20#f", "sc:a  #f"},
    {"mailto:a b ?c", "mailto:a b%20?c", "mailto:a b ?c"},
    {"javascript: ?x", "javascript:%20?x", "javascript: ?x"},
    {"sc:a ?", "sc:a%20?", "sc:a ?"},
};

// The process id in the name keeps parallel test processes from sharing files; calls within one
// process reuse the same names, which works because run_node deletes both files before returning.
std::string temp_path(const char* name) {
    return "/tmp/qv-url-oracle-" + std::to_string(::getpid()) + "-" + name;
}

// Runs `script` under node with the JSON `input` in a file and answers the
// JSON it prints.
json run_node(const std::string& script, const json& input) {
    // The cases go to node through a file rather than the command line, so no test string has to
    // be quoted for the shell.
    const std::string input_file = temp_path("in.json");
    const std::string script_file = temp_path("script.js");
    // Each ofstream is a temporary destroyed at the end of its statement, so the file is flushed
    // and closed before node reads it.
    std::ofstream(input_file) << input.dump();
    std::ofstream(script_file) << script;
    const std::string command = "node " + script_file + " " + input_file;
    // Only node's standard output is captured; anything it writes to standard error is not part of
    // the answer.
    FILE* pipe = ::popen(command.c_str(), "r");
    // EXPECT rather than ASSERT because the function returns a value; with no pipe the output
    // stays empty and json::parse throws, which fails the calling test.
    EXPECT_NE(pipe, nullptr) << "cannot run node";
    std::string output;
    if (pipe != nullptr) {
        char chunk[4096];
        std::size_t n;
        // fread returns 0 at end of stream, so the loop keeps every chunk until node exits.
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            output.append(chunk, n);
        // pclose gives node's exit status, so a missing node or a script that throws both end up
        // here as a nonzero value.
        EXPECT_EQ(::pclose(pipe), 0) << "node failed; is it installed?";
    }
    // Both temporary files are removed whether or not node succeeded.
    std::remove(input_file.c_str());
    std::remove(script_file.c_str());
    return json::parse(output);
}

// Node's view of a URL, in the fields of the URL API.
json describe(const url::Url& u) {
    // Builds the same fields the script takes from Node's URL object. nlohmann::json keeps object
    // keys sorted, so this object's dump and the dump of Node's parsed answer compare equal
    // whatever order the keys were written in.
    const auto port = u.port();
    const std::string hostname = u.host();
    const auto query = u.query();
    const auto fragment = u.fragment();
    return {
        {"ok", true},
        {"href", u.href()},
        {"protocol", u.scheme() + ":"},
        {"host", hostname + (port ? ":" + std::to_string(*port) : "")},
        {"hostname", hostname},
        {"port", port ? std::to_string(*port) : ""},
        {"pathname", u.path()},
        {"search", query && !query->empty() ? "?" + *query : ""},
        {"hash", fragment && !fragment->empty() ? "#" + *fragment : ""},
    };
}

// argv[2] is the input file, because argv[1] is the script itself. There is one result per case,
// in the order given, and a throwing constructor yields {ok:false}; a null base selects the
// one-argument URL constructor.
const char* kUrlScript = R"JS(
const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const out = cases.map(({input, base}) => {
  try {
    const u = base === null ? new URL(input) : new URL(input, base);
    return {ok: true, href: u.href, protocol: u.protocol, host: u.host, hostname: u.hostname,
            port: u.port, pathname: u.pathname, search: u.search, hash: u.hash};
  } catch (e) {
    return {ok: false};
  }
});
process.stdout.write(JSON.stringify(out));
)JS";

}  // namespace

// For every case Node is the oracle: where Node fails we must fail, and where it succeeds our
// parse must give the same fields and must reparse to the same href.
TEST(UrlOracle, ParsesLikeNode) {
    // The cases go out in kCases order, so Node's answer at index i belongs to kCases[i].
    json input = json::array();
    for (const auto& c : kCases)
        input.push_back({{"input", c.input}, {"base", c.base ? json(*c.base) : json(nullptr)}});
    const json expected = run_node(kUrlScript, input);
    // ASSERT, not EXPECT, because the loop below indexes expected by the case index.
    ASSERT_EQ(expected.size(), kCases.size());

    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const auto& c = kCases[i];
        // The trace names the input and any base, so a failing comparison shows which case it came
        // from.
        SCOPED_TRACE("input: \"" + c.input + "\"" + (c.base ? " base: \"" + *c.base + "\"" : ""));
        std::optional<url::Url> base;
        if (c.base) {
            auto parsed_base = url::parse(*c.base);
            ASSERT_TRUE(parsed_base.ok()) << parsed_base.error().message;
            base = *parsed_base;
        }
        // A null pointer means no base, matching the one-argument form used on the Node side.
        const auto result = url::parse(c.input, base ? &*base : nullptr);
        // Node rejected the input; ours must reject it too, and if it does not, the message shows
        // the href it produced.
        if (!expected[i]["ok"].get<bool>()) {
            EXPECT_FALSE(result.ok()) << "parsed as " << (result.ok() ? result->href() : "");
            continue;
        }
        // ASSERT here because describe below needs a parsed URL; the message includes Node's
        // answer for comparison.
        ASSERT_TRUE(result.ok()) << "failed: " << result.error().message << "; node: " << expected[i].dump();
        EXPECT_EQ(describe(*result).dump(), expected[i].dump());
        // Parsing the serialisation again changes nothing.
        const auto again = url::parse(result->href());
        ASSERT_TRUE(again.ok()) << again.error().message;
        EXPECT_EQ(again->href(), result->href());
    }
}

// Each entry gets two independent checks: our href against the standard's answer, and Node's
// current answer against the one recorded.
TEST(UrlOracle, FollowsTheStandardWhereNodeLagsBehind) {
    json input = json::array();
    for (const auto& lag : kNodeLags)
        input.push_back({{"input", lag.input}, {"base", nullptr}});
    const json node = run_node(kUrlScript, input);
    ASSERT_EQ(node.size(), kNodeLags.size());

    for (std::size_t i = 0; i < kNodeLags.size(); ++i) {
        const auto& lag = kNodeLags[i];
        SCOPED_TRACE("input: \"" + lag.input + "\"");
        // No base here, matching the null base sent to Node.
        const auto result = url::parse(lag.input);
        // With a standard answer, we must parse to exactly that href, and the href must survive a
        // second parse unchanged.
        if (lag.standard) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result->href(), *lag.standard);
            const auto again = url::parse(result->href());
            ASSERT_TRUE(again.ok()) << again.error().message;
            EXPECT_EQ(again->href(), result->href());
        } else {
            // A standard answer of nullopt means the input must be rejected.
            EXPECT_FALSE(result.ok()) << "parsed as " << result->href();
        }
        // A failed Node parse becomes nullopt, so it compares directly with a recorded nullopt.
        const std::optional<std::string> node_href =
            node[i]["ok"].get<bool>() ? std::optional<std::string>(node[i]["href"].get<std::string>()) : std::nullopt;
        // This check fails as soon as Node's answer stops matching the recorded one, and the
        // message says to move the case to kCases.
        EXPECT_EQ(node_href, lag.node) << "Node now answers this case differently; if it follows the standard, "
                                          "move the case to the table that compares with Node";
    }
}

// Compares form_urldecode, a URL's query_pairs and form_urlencode with URLSearchParams, in one
// Node run for all inputs.
TEST(UrlOracle, FormReaderAndWriterMatchUrlSearchParams) {
    // The queries cover empty pairs, a missing "=", a second "=", "+" as a space, invalid and
    // truncated escapes, bytes that are not valid UTF-8 after decoding, and a leading escaped
    // byte-order mark.
    const std::vector<std::string> queries = {
        "code=a&state=b",
        "code=A&code=C&state=B",
        "code=a%2Bb+c",
        "a=1&&b=2&",
        "&&",
        "=",
        "=x",
        "x=",
        "x",
        "a=b=c",
        "%zz=%4",
        "%E2%82%AC=%e2%82%ac",
        "%FF=%C3",
        "%EF%BB%BFbom=1",
        "a+b=c+d%20e",
        "é=ü",
        "%00=%0A",
        "semi;colon=1;2",
    };
    // Pairs with every byte class the writer treats differently.
    const std::vector<url::QueryPairs> pair_lists = {
        {{"client_id", "abc"}, {"grant_type", "authorization_code"}},
        {{"redirect_uri", "thequorvend://auth/callback"}, {"scope", "openid profile offline_access"}},
        {{"all", " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"}},
        {{"alnum", "AZaz09"}, {"kept", "*-._"}},
        {{"unicode", "é€😀"}, {"", ""}},
        {{"a=b", "c&d"}, {"plus", "+"}},
        {{"nl", "line\nbreak\r\ttab"}},
    };
    // Each pair list becomes an array of [name, value] arrays, the shape the URLSearchParams
    // constructor accepts as a sequence of pairs.
    json input = {{"queries", queries}, {"pairs", json::array()}};
    for (const auto& pairs : pair_lists) {
        json list = json::array();
        for (const auto& [name, value] : pairs)
            list.push_back({name, value});
        input["pairs"].push_back(list);
    }
    // decoded holds each query's pairs in order as [name, value] arrays, and encoded holds each
    // pair list serialised by toString.
    const char* script = R"JS(
const input = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
process.stdout.write(JSON.stringify({
  decoded: input.queries.map(q => [...new URLSearchParams(q)]),
  encoded: input.pairs.map(p => new URLSearchParams(p).toString()),
}));
)JS";
    const json expected = run_node(script, input);

    // Queries are compared by index, so the order of the queries vector must match the order of
    // Node's decoded array.
    for (std::size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE("query: " + queries[i]);
        json ours = json::array();
        // Our pairs are turned into the same array-of-arrays JSON shape as Node's answer, so the
        // two dumps compare directly.
        for (const auto& [name, value] : url::form_urldecode(queries[i]))
            ours.push_back({name, value});
        EXPECT_EQ(ours.dump(), expected["decoded"][i].dump());
        // The same pairs through a URL's query.
        const auto parsed = url::parse("thequorvend://auth/callback?" + queries[i]);
        ASSERT_TRUE(parsed.ok());
        json via_url = json::array();
        for (const auto& [name, value] : parsed->query_pairs())
            via_url.push_back({name, value});
        EXPECT_EQ(via_url.dump(), expected["decoded"][i].dump());
    }
    // Our encoder must produce byte for byte the text URLSearchParams.toString gives for the same
    // pairs.
    for (std::size_t i = 0; i < pair_lists.size(); ++i) {
        EXPECT_EQ(url::form_urlencode(pair_lists[i]), expected["encoded"][i].get<std::string>());
        // And the writer's text reads back to the same pairs.
        EXPECT_EQ(url::form_urldecode(url::form_urlencode(pair_lists[i])), pair_lists[i]);
    }
}
