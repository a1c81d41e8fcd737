#include "core/app_config.h"

#include <array>
#include <utility>

#include "core/strict_record.h"

namespace qv::core {

namespace {

using Field = std::optional<std::string> AppConfig::*;

// The fields in declaration order, and the member each one fills.
constexpr std::array<FieldSpec, 6> kFieldSpecs = {{
    {"azure_client_id", "", FieldKind::OptionalText},
    {"azure_authority", "", FieldKind::OptionalText},
    {"backend_api_base_url", "", FieldKind::OptionalText},
    {"backend_scope", "", FieldKind::OptionalText},
    {"storage_account", "", FieldKind::OptionalText},
    {"container_names", "", FieldKind::OptionalText},
}};
constexpr std::array<Field, 6> kMembers = {&AppConfig::azure_client_id, &AppConfig::azure_authority,
                                           &AppConfig::backend_api_base_url, &AppConfig::backend_scope,
                                           &AppConfig::storage_account, &AppConfig::container_names};

// Every field is optional, so an object's fields are read in declaration
// order; an array's length is checked before its elements, and the stored
// text's repeated keys are looked for in byte order.
constexpr RecordSpec kRecord{"AppConfig", kFieldSpecs, FieldOrder::RequiredFirst, ArrayForm::LengthFirst,
                             DuplicateOrder::KeysInByteOrder};

AppConfig to_app_config(FieldValues values) {
    AppConfig config;
    for (std::size_t i = 0; i < kMembers.size(); ++i)
        config.*(kMembers[i]) = take_optional_text(values[i]);
    return config;
}

}  // namespace

Json app_config_to_json(const AppConfig& config) {
    Json out = Json::object();
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
        const auto& field = config.*(kMembers[i]);
        out[std::string(kFieldSpecs[i].name)] = field ? Json(*field) : Json(nullptr);
    }
    return out;
}

std::string app_config_to_text(const AppConfig& config) { return to_json_text(app_config_to_json(config)); }

Result<AppConfig> read_app_config(const Json& value) {
    QV_TRY(FieldValues values, read_record(kRecord, value));
    return to_app_config(std::move(values));
}

Result<AppConfig> parse_app_config_text(std::string_view text) {
    QV_TRY(FieldValues values, read_record_text(kRecord, text));
    return to_app_config(std::move(values));
}

}  // namespace qv::core
