/*
 * Converts the vault's metadata item and the ID token's user claims between structs and JSON. The
 * writers build a core::Json object key by key, turning an empty optional string into null with
 * nullable; the readers go through the record specs below and take the values out by position.
 */
#include "auth/token_metadata.h"

#include "core/strict_record.h"

namespace qv::auth {

namespace {

using core::FieldKind;

// Required fields are read first, in declaration order, so the first missing
// one is the one named; a repeated key is named in declaration order.
constexpr core::FieldSpec kTokenMetadataFields[] = {
    {"expires_at", "", FieldKind::U64},
    {"token_type", "", FieldKind::Text},
    {"scopes", "", FieldKind::OptionalText},
    {"access_token_chunks", "", FieldKind::OptionalU64},
    {"id_token_chunks", "", FieldKind::OptionalU64},
};
// read_token_metadata takes values by index in this array's order, so any reordering must be
// matched there.
constexpr core::RecordSpec kTokenMetadata{"TokenMetadata", kTokenMetadataFields, core::FieldOrder::RequiredFirst,
                                          core::ArrayForm::Refused};

constexpr core::FieldSpec kUserInfoFields[] = {
    {"name", "", FieldKind::OptionalText},
    {"email", "", FieldKind::OptionalText},
    {"preferred_username", "", FieldKind::OptionalText},
    {"oid", "", FieldKind::OptionalText},
};
constexpr core::RecordSpec kUserInfo{"UserInfo", kUserInfoFields, core::FieldOrder::RequiredFirst,
                                     core::ArrayForm::Refused};

core::Json nullable(const std::optional<std::string>& value) {
    return value ? core::Json(*value) : core::Json(nullptr);
}

}  // namespace

// Both chunk counts are written even when zero, and scopes is null only while metadata.scopes is
// empty.
std::string write_token_metadata(const TokenMetadata& metadata) {
    core::Json out = core::Json::object();
    out["expires_at"] = metadata.expires_at;
    out["token_type"] = metadata.token_type;
    out["scopes"] = nullable(metadata.scopes);
    out["access_token_chunks"] = metadata.access_token_chunks;
    out["id_token_chunks"] = metadata.id_token_chunks;
    return core::to_json_text(out);
}

Result<TokenMetadata> read_token_metadata(std::string_view text) {
    QV_TRY(core::FieldValues fields, core::read_record_text(kTokenMetadata, text));
    // A missing chunk count reads as 0, which the storage's readers treat like a single chunk.
    return TokenMetadata{core::take_u64(fields[0]), core::take_text(fields[1]), core::take_optional_text(fields[2]),
                         core::take_u64_or(fields[3], 0), core::take_u64_or(fields[4], 0)};
}

core::Json user_info_to_json(const UserInfo& info) {
    core::Json out = core::Json::object();
    out["name"] = nullable(info.name);
    out["email"] = nullable(info.email);
    out["preferred_username"] = nullable(info.preferred_username);
    out["oid"] = nullable(info.oid);
    return out;
}

// Every field is optional, so "{}" reads as a UserInfo with all four fields empty.
Result<UserInfo> read_user_info(std::string_view text) {
    QV_TRY(core::FieldValues fields, core::read_record_text(kUserInfo, text));
    return UserInfo{core::take_optional_text(fields[0]), core::take_optional_text(fields[1]),
                    core::take_optional_text(fields[2]), core::take_optional_text(fields[3])};
}

}  // namespace qv::auth
