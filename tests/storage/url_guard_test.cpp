// validate_azure_url: the scheme and the parsed host decide, with the three
// host settings.
#include <gtest/gtest.h>

#include "storage/url_guard.h"

namespace qv::storage {
namespace {

// The three domains behave differently in the cases below. Blob accepts hosts under it at any
// depth but not the bare domain. Gateway accepts a subdomain but not the bare domain. Sign-in
// accepts only its exact host.
core::HostSettings test_settings() {
    core::HostSettings settings;
    settings.blob_endpoint_domain = "blob.quorvend.test";
    settings.api_gateway_domain = "gateway.quorvend.test";
    settings.identity_signin_host = "login.quorvend.test";
    return settings;
}

// Host matching ignores case, allows a port and user info, trims surrounding whitespace and
// refuses a trailing dot. The host is taken after '@', and numeric forms are normalised: "0x7f.1"
// is reported as 127.0.0.1. A disallowed host is reported even on an http URL, while the HTTPS
// message appears only when the host is allowed or absent. An out-of-range port, an empty host or
// a relative path is an invalid format.
TEST(ValidateAzureUrl, AcceptedAndRefusedUrls) {
    const struct {
        const char* url;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"https://acct.blob.quorvend.test/c/b?sv=1", nullptr},
        {"https://ACCT.BLOB.Quorvend.TEST/c", nullptr},
        {"https://a.b.blob.quorvend.test:8443/", nullptr},
        {"https://user:pw@acct.blob.quorvend.test/", nullptr},
        {"https://api.gateway.quorvend.test/x", nullptr},
        {"https://login.quorvend.test/tenant", nullptr},
        {"  https://acct.blob.quorvend.test/\t", nullptr},
        {"https://acct.blob.quorvend.test./", "URL domain not allowed: acct.blob.quorvend.test."},
        {"https://blob.quorvend.test/", "URL domain not allowed: blob.quorvend.test"},
        {"https://gateway.quorvend.test/", "URL domain not allowed: gateway.quorvend.test"},
        {"https://x.login.quorvend.test/", "URL domain not allowed: x.login.quorvend.test"},
        {"https://evilblob.quorvend.test/", "URL domain not allowed: evilblob.quorvend.test"},
        {"https://acct.blob.quorvend.test.evil.example/", "URL domain not allowed: acct.blob.quorvend.test.evil.example"},
        {"https://acct.blob.quorvend.test@evil.example/", "URL domain not allowed: evil.example"},
        {"https://localhost/", "URL domain not allowed: localhost"},
        {"https://127.0.0.1/", "URL domain not allowed: 127.0.0.1"},
        {"https://0x7f.1/", "URL domain not allowed: 127.0.0.1"},
        {"https://[::1]/", "URL domain not allowed: [::1]"},
        {"http://acct.blob.quorvend.test/", "URL must use HTTPS"},
        {"HTTP://localhost/", "URL domain not allowed: localhost"},
        {"http://127.0.0.1:10000/devstoreaccount1", "URL domain not allowed: 127.0.0.1"},
        {"wss://acct.blob.quorvend.test/", "URL must use HTTPS"},
        {"file:///etc/passwd", "URL must use HTTPS"},
        {"mailto:a@acct.blob.quorvend.test", "URL must use HTTPS"},
        {"not a url", "Invalid URL format"},
        {"", "Invalid URL format"},
        {"https://", "Invalid URL format"},
        {"https://acct.blob.quorvend.test:99999/", "Invalid URL format"},
        {"/relative/path", "Invalid URL format"},
    };
    const auto settings = test_settings();
    for (const auto& c : cases) {
        const auto result = validate_azure_url(settings, c.url);
        if (c.error == nullptr) {
            EXPECT_TRUE(result.ok()) << c.url << ": " << result.error().message;
        } else {
            ASSERT_FALSE(result.ok()) << c.url;
            EXPECT_EQ(result.error().message, c.error) << c.url;
        }
    }
}

// Default-constructed settings accept a storage account host, the gateway host and the sign-in
// host, and still refuse the bare blob domain.
TEST(ValidateAzureUrl, ProductionDefaults) {
    const core::HostSettings defaults;
    EXPECT_TRUE(validate_azure_url(defaults, "https://acct.blob.core.windows.net/c?sv=1").ok());
    EXPECT_TRUE(validate_azure_url(defaults, "https://quorvend.azure-api.net/api").ok());
    EXPECT_TRUE(validate_azure_url(defaults, "https://login.microsoftonline.com/t").ok());
    EXPECT_EQ(validate_azure_url(defaults, "https://blob.core.windows.net/").error().message,
              "URL domain not allowed: blob.core.windows.net");
}

}  // namespace
}  // namespace qv::storage
