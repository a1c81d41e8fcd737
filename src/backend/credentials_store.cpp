#include "backend/credentials_store.h"

#include "platform/keychain.h"

namespace qv::backend {

namespace {

Result<platform::KeychainEntry> open_entry(platform::Keychain& keychain) {
    auto entry = platform::KeychainEntry::open(keychain, std::string(BACKEND_CREDENTIALS_SERVICE),
                                               std::string(kBackendCredentialsAccount));
    if (!entry)
        return make_error("Failed to create keyring entry: " + entry.error().message);
    return std::move(entry).value();
}

}  // namespace

Result<std::string> save_backend_credentials(platform::Keychain& keychain, std::string_view credentials) {
    QV_TRY(const auto entry, open_entry(keychain));
    if (auto saved = entry.set(credentials); !saved)
        return make_error("Failed to save credentials: " + saved.error().message);
    return std::string("Credentials saved securely");
}

Result<std::optional<std::string>> get_backend_credentials(platform::Keychain& keychain) {
    QV_TRY(const auto entry, open_entry(keychain));
    auto secret = entry.get();
    if (secret)
        return std::optional<std::string>(std::move(secret).value());
    if (secret.error().no_entry)
        return std::optional<std::string>();
    return make_error("Failed to retrieve credentials: " + secret.error().message);
}

Result<std::string> clear_backend_credentials(platform::Keychain& keychain) {
    QV_TRY(const auto entry, open_entry(keychain));
    auto removed = entry.remove();
    if (removed)
        return std::string("Credentials cleared");
    if (removed.error().no_entry)
        return std::string("No credentials to clear");
    return make_error("Failed to clear credentials: " + removed.error().message);
}

}  // namespace qv::backend
