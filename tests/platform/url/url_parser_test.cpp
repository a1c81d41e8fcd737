// What the URL module tells its callers beyond Node's view (that part is in
// url_oracle_test.cpp): the accessors, the failure texts, IDNA cases where
// the standard is stricter than Node, and the upper-case percent-encoder.
#include <gtest/gtest.h>

#include "platform/url/url.h"

namespace url = qv::platform::url;

TEST(UrlParser, ExposesTheComponents) {
    const auto u = url::parse("HTTPS://User:Pa%20ss@Sub.Example.COM:8443/a/./b/../c?x=1&y=%2B#frag");
    ASSERT_TRUE(u.ok()) << u.error().message;
    EXPECT_EQ(u->href(), "https://User:Pa%20ss@sub.example.com:8443/a/c?x=1&y=%2B#frag");
    EXPECT_EQ(u->scheme(), "https");
    EXPECT_TRUE(u->is_special());
    EXPECT_TRUE(u->has_host());
    EXPECT_EQ(u->host(), "sub.example.com");
    EXPECT_EQ(u->port(), 8443);
    EXPECT_EQ(u->port_or_default(), 8443);
    EXPECT_EQ(u->username(), "User");
    EXPECT_EQ(u->password(), "Pa%20ss");
    EXPECT_EQ(u->path(), "/a/c");
    EXPECT_EQ(u->query(), "x=1&y=%2B");
    EXPECT_EQ(u->fragment(), "frag");
    EXPECT_EQ(u->query_pairs(), (url::QueryPairs{{"x", "1"}, {"y", "+"}}));

    const auto defaults = url::parse("https://a.test:443");
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults->port(), std::nullopt);
    EXPECT_EQ(defaults->port_or_default(), 443);
    EXPECT_EQ(defaults->path(), "/");
    EXPECT_EQ(defaults->query(), std::nullopt);
    EXPECT_EQ(defaults->fragment(), std::nullopt);
    EXPECT_TRUE(defaults->query_pairs().empty());

    const auto empty_query = url::parse("https://a.test/?#");
    ASSERT_TRUE(empty_query.ok());
    EXPECT_EQ(empty_query->query(), "");
    EXPECT_EQ(empty_query->fragment(), "");

    const auto opaque = url::parse("mailto:Someone@Example.com?subject=hi");
    ASSERT_TRUE(opaque.ok());
    EXPECT_FALSE(opaque->is_special());
    EXPECT_FALSE(opaque->has_host());
    EXPECT_EQ(opaque->host(), "");
    EXPECT_EQ(opaque->path(), "Someone@Example.com");
    EXPECT_EQ(opaque->port_or_default(), std::nullopt);

    const auto deep_link = url::parse("thequorvend://auth/callback?code=a%2Bb+c&state=s");
    ASSERT_TRUE(deep_link.ok());
    EXPECT_EQ(deep_link->scheme(), "thequorvend");
    EXPECT_EQ(deep_link->host(), "auth");
    EXPECT_EQ(deep_link->path(), "/callback");
    EXPECT_EQ(deep_link->query_pairs(), (url::QueryPairs{{"code", "a+b c"}, {"state", "s"}}));
}

TEST(UrlParser, NamesWhyItFailed) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "relative URL without a base"},
        {"/just/a/path", "relative URL without a base"},
        {"https://", "empty host"},
        {"https://:443/", "empty host"},
        {"https://user@/", "empty host"},
        {"https://a.test:65536/", "invalid port number"},
        {"https://a.test:12x/", "invalid port number"},
        {"https://1.2.3.256/", "invalid IPv4 address"},
        {"https://0x100000000/", "invalid IPv4 address"},
        {"https://[::1/", "invalid IPv6 address"},
        {"https://[1::2::3]/", "invalid IPv6 address"},
        {"https://a b.test/", "invalid domain character"},
        {"https://a%2Fb.test/", "invalid domain character"},
        {"sc://a<b/", "invalid domain character"},
        {"https://xn--zz.t\xC3\xA9st/", "invalid international domain name"},
        {"https://%C2%AD/", "invalid international domain name"},
    };
    for (const auto& [input, message] : cases) {
        const auto result = url::parse(input);
        ASSERT_FALSE(result.ok()) << input << " parsed as " << result->href();
        EXPECT_EQ(result.error().message, message) << input;
    }
    const auto base = url::parse("mailto:x@y");
    ASSERT_TRUE(base.ok());
    const auto relative = url::parse("z", &*base);
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error().message, "relative URL with a cannot-be-a-base base");
}

TEST(UrlParser, AppliesUts46WhereNodeIsLax) {
    // Node 20 accepts these; UTS #46 as WHATWG calls it for a domain that
    // is not all ASCII does not: a right-to-left label may not start with a
    // digit (CheckBidi), and an "xn--" label must decode to something that
    // is not plain ASCII.
    for (const std::string input : {"https://\xD9\xA1.com/", "https://xn--ab-.b\xC3\xBC.com/"}) {
        const auto result = url::parse(input);
        EXPECT_FALSE(result.ok()) << input << " parsed as " << result->href();
    }
}

TEST(UrlParser, ReadsBytesThatAreNotUtf8AsReplacementCharacters) {
    const auto u = url::parse("https://a.test/p\xFF?q=\xC3#\xE2\x82");
    ASSERT_TRUE(u.ok()) << u.error().message;
    EXPECT_EQ(u->href(), "https://a.test/p%EF%BF%BD?q=%EF%BF%BD#%EF%BF%BD");
    EXPECT_FALSE(url::parse("https://a\xFF.test/").ok());
}

TEST(UrlParser, EmptyBaseCountsAsNoBase) {
    const url::Url empty;
    EXPECT_EQ(empty.href(), "");
    const auto result = url::parse("x", &empty);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "relative URL without a base");
}

TEST(PercentEncodeAlnum, KeepsOnlyAsciiLettersAndDigits) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"a b", "a%20b"},
        {"thequorvend://auth/callback", "thequorvend%3A%2F%2Fauth%2Fcallback"},
        {"-._~*+", "%2D%2E%5F%7E%2A%2B"},
        {"openid profile", "openid%20profile"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
    };
    for (const auto& [input, encoded] : cases)
        EXPECT_EQ(url::percent_encode_alnum(input), encoded);
}
