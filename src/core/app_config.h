#pragma once

// The application configuration record that the settings commands keep as
// JSON text in one keychain item. The host stores and returns it without
// interpreting any value.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json.h"

namespace qv::core {

inline constexpr std::string_view APP_CONFIG_SERVICE = "the_quorvend_app_config";
inline constexpr std::string_view kAppConfigAccount = "app_configuration";

struct AppConfig {
    std::optional<std::string> azure_client_id;
    std::optional<std::string> azure_authority;
    std::optional<std::string> backend_api_base_url;
    std::optional<std::string> backend_scope;
    std::optional<std::string> storage_account;
    std::optional<std::string> container_names;

    bool operator==(const AppConfig&) const = default;
};

// All six keys in field order, each a string or null.
Json app_config_to_json(const AppConfig& config);

// The stored text: one compact object, no white space.
std::string app_config_to_text(const AppConfig& config);

// Reads a JSON value as AppConfig: an object matched by the six snake_case
// keys (other keys ignored; absent or null is no value), or an array of
// exactly six elements in field order. The error is the JSON reader's
// reason, e.g. "invalid type: integer `5`, expected a string",
// "invalid length 5, expected struct AppConfig with 6 elements",
// "invalid type: string \"x\", expected struct AppConfig".
Result<AppConfig> read_app_config(const Json& value);

// Reads stored text: exactly one JSON value with nothing but white space
// after it, read as above; a known key given twice fails with
// "duplicate field `key`".
Result<AppConfig> parse_app_config_text(std::string_view text);

}  // namespace qv::core
