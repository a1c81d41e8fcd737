#include "core/app_config.h"

#include <array>
#include <utility>

#include "core/json_reader.h"

namespace qv::core {

namespace {

using Field = std::optional<std::string> AppConfig::*;

constexpr std::array<std::pair<const char*, Field>, 6> kFields = {{
    {"azure_client_id", &AppConfig::azure_client_id},
    {"azure_authority", &AppConfig::azure_authority},
    {"backend_api_base_url", &AppConfig::backend_api_base_url},
    {"backend_scope", &AppConfig::backend_scope},
    {"storage_account", &AppConfig::storage_account},
    {"container_names", &AppConfig::container_names},
}};

constexpr const char* kExpectedStruct = "struct AppConfig";

Result<std::optional<std::string>> read_field(const Json& value) {
    if (value.is_null())
        return std::optional<std::string>();
    if (!value.is_string())
        return make_error(invalid_type_reason(value, "a string"));
    return std::optional<std::string>(value.get<std::string>());
}

}  // namespace

Json app_config_to_json(const AppConfig& config) {
    Json out = Json::object();
    for (const auto& [name, field] : kFields)
        out[name] = config.*field ? Json(*(config.*field)) : Json(nullptr);
    return out;
}

std::string app_config_to_text(const AppConfig& config) { return to_json_text(app_config_to_json(config)); }

Result<AppConfig> read_app_config(const Json& value) {
    AppConfig config;
    if (value.is_object()) {
        for (const auto& [name, field] : kFields) {
            const auto it = value.find(name);
            if (it == value.end())
                continue;
            QV_TRY(config.*field, read_field(*it));
        }
        return config;
    }
    if (value.is_array()) {
        if (value.size() < kFields.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected " + kExpectedStruct +
                              " with 6 elements");
        if (value.size() > kFields.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            QV_TRY(config.*(kFields[i].second), read_field(value[i]));
        }
        return config;
    }
    return make_error(invalid_type_reason(value, kExpectedStruct));
}

Result<AppConfig> parse_app_config_text(std::string_view text) {
    QV_TRY(JsonRead parsed, parse_json_strict(text));
    if (parsed.value.is_object()) {
        // Only the record's own keys are refused twice; repeated unknown keys
        // are skipped like any unknown key.
        for (const auto& key : parsed.duplicate_top_level_keys)
            for (const auto& [name, field] : kFields)
                if (key == name)
                    return make_error("duplicate field `" + key + "`");
    }
    return read_app_config(parsed.value);
}

}  // namespace qv::core
