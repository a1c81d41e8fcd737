#pragma once

// Facts about the test services that scripts/with-test-services.sh starts
// (private D-Bus session with gnome-keyring, Xvfb, azurite over HTTPS, a test
// CA). Suites that need a service call require_service() first.
#include <optional>
#include <string>

namespace qv::test {

// The value of an environment variable, or nothing.
std::optional<std::string> env(const char* name);

// The source and build folders of this checkout.
std::string source_dir();
std::string build_dir();

}  // namespace qv::test
