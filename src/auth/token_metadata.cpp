#include "auth/token_metadata.h"

#include "auth/strict_record.h"

namespace qv::auth {

namespace {

core::Json nullable(const std::optional<std::string>& value) {
    return value ? core::Json(*value) : core::Json(nullptr);
}

}  // namespace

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
    QV_TRY(const StrictRecord record,
           StrictRecord::parse(text, "struct TokenMetadata",
                               {"expires_at", "token_type", "scopes", "access_token_chunks", "id_token_chunks"}));
    TokenMetadata metadata;
    QV_TRY(metadata.expires_at, record.required_u64("expires_at"));
    QV_TRY(metadata.token_type, record.required_text("token_type"));
    QV_TRY(metadata.scopes, record.optional_text("scopes"));
    QV_TRY(metadata.access_token_chunks, record.u64_or("access_token_chunks", 0));
    QV_TRY(metadata.id_token_chunks, record.u64_or("id_token_chunks", 0));
    return metadata;
}

core::Json user_info_to_json(const UserInfo& info) {
    core::Json out = core::Json::object();
    out["name"] = nullable(info.name);
    out["email"] = nullable(info.email);
    out["preferred_username"] = nullable(info.preferred_username);
    out["oid"] = nullable(info.oid);
    return out;
}

Result<UserInfo> read_user_info(std::string_view text) {
    QV_TRY(const StrictRecord record,
           StrictRecord::parse(text, "struct UserInfo", {"name", "email", "preferred_username", "oid"}));
    UserInfo info;
    QV_TRY(info.name, record.optional_text("name"));
    QV_TRY(info.email, record.optional_text("email"));
    QV_TRY(info.preferred_username, record.optional_text("preferred_username"));
    QV_TRY(info.oid, record.optional_text("oid"));
    return info;
}

}  // namespace qv::auth
