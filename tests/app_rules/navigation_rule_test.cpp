// Which documents window `main` may show: the application's own origin and
// the sign-in host's, compared as origins.
#include "app_rules/navigation_rule.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace qv::app {
namespace {

// One row of the table. Its name becomes the test name through CaseName, and PrintTo shows that
// name instead of the row's bytes.
struct NavigationCase {
    std::string name;
    std::string uri;
    bool allowed;
};

void PrintTo(const NavigationCase& c, std::ostream* os) { *os << c.name; }

class NavigationRuleTable : public testing::TestWithParam<NavigationCase> {};

TEST_P(NavigationRuleTable, AdmitsOnlyTheTwoOrigins) {
    // The rule is built from the two allowed origins, and each row checks one URI against it.
    const NavigationRule rule({"quorvend://localhost", "https://login.example.test"});
    EXPECT_EQ(rule.allows(GetParam().uri), GetParam().allowed) << GetParam().uri;
}

// A blob: URI is judged by the origin inside it. Hosts compare without regard to case, and :443
// matches https with no port. Only about:blank and about:srcdoc pass. A different scheme, port or
// subdomain is refused, and the user-info row is refused because its host is evil.example.
INSTANTIATE_TEST_SUITE_P(
    Table, NavigationRuleTable,
    testing::Values(NavigationCase{"AppRoot", "quorvend://localhost/", true},
                    NavigationCase{"AppPage", "quorvend://localhost/help/?x=1#y", true},
                    NavigationCase{"AppBlob", "blob:quorvend://localhost/4f1c-22", true},
                    NavigationCase{"SignInHost", "https://login.example.test/tenant/oauth2/v2.0/authorize?a=b", true},
                    NavigationCase{"SignInHostUpperCase", "https://LOGIN.Example.test:443/x", true},
                    NavigationCase{"AboutBlank", "about:blank", true},
                    NavigationCase{"AboutSrcdoc", "about:srcdoc", true},
                    NavigationCase{"SignInHostOverHttp", "http://login.example.test/", false},
                    NavigationCase{"SignInHostOtherPort", "https://login.example.test:8443/", false},
                    NavigationCase{"SubdomainOfSignInHost", "https://evil.login.example.test/", false},
                    NavigationCase{"SignInHostAsUserInfo", "https://login.example.test@evil.example/", false},
                    NavigationCase{"OtherHost", "https://evil.example/", false},
                    NavigationCase{"Loopback", "http://127.0.0.1:8080/", false},
                    NavigationCase{"AppSchemeOtherHost", "quorvend://evil/", false},
                    NavigationCase{"OtherBlob", "blob:https://evil.example/4f1c", false},
                    NavigationCase{"Data", "data:text/html,<p>hi</p>", false},
                    NavigationCase{"File", "file:///etc/hostname", false},
                    NavigationCase{"AboutOther", "about:config", false},
                    NavigationCase{"NotAUrl", "not a url", false},
                    NavigationCase{"Empty", "", false}),
    test::CaseName());

}  // namespace
}  // namespace qv::app
