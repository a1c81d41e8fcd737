#include "backend/backend_url_rule.h"

#include <gtest/gtest.h>

namespace qv::backend {
namespace {

constexpr const char* kDomain = "gateway.quorvend.test";

std::string outcome(std::string_view url) {
    auto checked = validate_backend_url(url, kDomain);
    return checked ? "pass" : checked.error().message;
}

TEST(BackendUrlRule, Table) {
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        // HTTPS below the gateway domain; the host and scheme are compared in
        // their normalised forms.
        {"https://api.gateway.quorvend.test/v1/extract?file=a&node=1", "pass"},
        {"https://API.Gateway.Quorvend.TEST/v1", "pass"},
        {"HTTPS://api.gateway.quorvend.test/", "pass"},
        {"https://a.b.gateway.quorvend.test:8443/x", "pass"},
        {"https://user:pw@api.gateway.quorvend.test/", "pass"},
        {"https://b\xC3\xBC" "cher.gateway.quorvend.test/", "pass"},
        // The bare domain, look-alikes, and hosts that only contain the domain.
        {"https://gateway.quorvend.test/", "Backend URL domain not allowed: gateway.quorvend.test"},
        {"https://evilgateway.quorvend.test/", "Backend URL domain not allowed: evilgateway.quorvend.test"},
        {"https://api.gateway.quorvend.test.evil.example/",
         "Backend URL domain not allowed: api.gateway.quorvend.test.evil.example"},
        {"https://api.gateway.quorvend.test./", "Backend URL domain not allowed: api.gateway.quorvend.test."},
        // User information does not make the host: this one goes to evil.example.
        {"https://api.gateway.quorvend.test@evil.example/", "Backend URL domain not allowed: evil.example"},
        {"https://sub.localhost/", "Backend URL domain not allowed: sub.localhost"},
        {"https://[::1]/", "Backend URL domain not allowed: [::1]"},
        {"https://10.0.0.1/", "Backend URL domain not allowed: 10.0.0.1"},
        // The local machine, by name or IPv4 address, over any scheme.
        {"http://localhost:8000/api", "pass"},
        {"https://localhost/", "pass"},
        {"https://127.0.0.1/", "pass"},
        {"http://127.0.0.1:9/", "pass"},
        {"http://LOCALHOST/", "pass"},
        {"http://127.1/", "pass"},       // IPv4 shorthand normalises to 127.0.0.1
        {"http://0x7f.0.0.1/", "pass"},
        // Other schemes and hosts.
        {"http://api.gateway.quorvend.test/", "URL must use HTTPS"},
        {"http://[::1]:8000/", "URL must use HTTPS"},
        {"http://127.0.0.2/", "URL must use HTTPS"},
        {"file:///etc/passwd", "URL must use HTTPS"},
        {"file://localhost/etc/passwd", "URL must use HTTPS"},  // file: drops "localhost"
        {"mailto:someone@gateway.quorvend.test", "URL must use HTTPS"},
        {"ws://api.gateway.quorvend.test/", "URL must use HTTPS"},
        // Not absolute, or not a URL at all.
        {"/api/v1/extract", "Invalid URL format"},
        {"api.gateway.quorvend.test/v1", "Invalid URL format"},
        {"", "Invalid URL format"},
        {"https://", "Invalid URL format"},
        {"https://exa mple.gateway.quorvend.test/", "Invalid URL format"},
        {"http://localhost:99999/", "Invalid URL format"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.url), c.expected) << c.url;
}

// These pass the rule because their host is a loopback name; the HTTP layer
// then refuses every scheme but http and https.
TEST(BackendUrlRule, LoopbackHostsOfOtherSchemesPassTheRule) {
    for (const char* url : {"file://127.0.0.1/etc/hostname", "gopher://127.0.0.1:70/", "ftp://localhost/x"})
        EXPECT_EQ(outcome(url), "pass") << url;
}

TEST(BackendUrlRule, AnswersTheSerialisedUrlThatIsSent) {
    const struct {
        const char* url;
        const char* href;
    } cases[] = {
        {"HTTPS://API.gateway.quorvend.test:443/a b?q=1 2", "https://api.gateway.quorvend.test/a%20b?q=1%202"},
        // A backslash ends the host in special URLs, so what follows is path.
        {"https://api.gateway.quorvend.test\\@evil.example/", "https://api.gateway.quorvend.test/@evil.example/"},
        {"http://127.1:8000/x/../y", "http://127.0.0.1:8000/y"},
    };
    for (const auto& c : cases) {
        auto checked = validate_backend_url(c.url, kDomain);
        ASSERT_TRUE(checked) << c.url << ": " << checked.error().message;
        EXPECT_EQ(checked->href(), c.href);
    }
}

}  // namespace
}  // namespace qv::backend
