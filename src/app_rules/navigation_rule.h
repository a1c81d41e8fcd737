#pragma once

// Where window `main` may go. The window shows the application's own pages;
// the only other documents it may hold are those of the identity platform's
// sign-in host, where the page's browser sign-in goes. Any other document
// would sit inside the application's frame and title, so a navigation there
// is refused, in the main frame and in any frame, and so is every new window.
#include <string>
#include <string_view>
#include <vector>

namespace qv::app {

class NavigationRule {
public:
    // `origins`: "scheme://host[:port]" texts (the application's origin, the
    // sign-in host's); a text that is not a URL admits nothing.
    explicit NavigationRule(const std::vector<std::string>& origins);

    // True when a document at `uri` may be shown: its origin (for "blob:",
    // the origin inside) is one of the rule's, or it is "about:blank" or
    // "about:srcdoc", which hold nothing from elsewhere.
    bool allows(std::string_view uri) const;

private:
    std::vector<std::string> m_origins;
};

// The origin of a URL as this rule compares it ("https://a.test",
// "quorvend://localhost", "http://127.0.0.1:8080"); empty when the text is
// not a URL or has no host.
std::string navigation_origin(std::string_view uri);

}  // namespace qv::app
