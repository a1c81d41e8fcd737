/*
 * Keeps the backend credential text in one keychain item under a fixed service and account. Each
 * call opens the entry afresh. When the item is missing, reading and clearing each return their
 * own outcome instead of a failure.
 */
#include "backend/credentials_store.h"

#include "platform/keychain.h"

namespace qv::backend {

namespace {

Result<platform::KeychainEntry> open_entry(platform::Keychain& keychain) {
    // An entry that cannot be opened fails as "Failed to create keyring entry: cause".
    QV_TRY_CONTEXT(platform::KeychainEntry entry,
                   platform::KeychainEntry::open(keychain, std::string(BACKEND_CREDENTIALS_SERVICE),
                                                 std::string(kBackendCredentialsAccount)),
                   "Failed to create keyring entry");
    return entry;
}

}  // namespace

Result<std::string> save_backend_credentials(platform::Keychain& keychain, std::string_view credentials) {
    QV_TRY(const auto entry, open_entry(keychain));
    // A write failure comes back as "Failed to save credentials: cause".
    QV_CHECK_CONTEXT(entry.set(credentials), "Failed to save credentials");
    return std::string("Credentials saved securely");
}

Result<std::optional<std::string>> get_backend_credentials(platform::Keychain& keychain) {
    QV_TRY(const auto entry, open_entry(keychain));
    auto secret = entry.get();
    if (secret)
        return std::optional<std::string>(std::move(secret).value());
    // Only a no-entry failure means nothing is stored; any other read failure is reported with
    // context.
    if (secret.error().no_entry)
        return std::optional<std::string>();
    return with_context("Failed to retrieve credentials", secret.error());
}

Result<std::string> clear_backend_credentials(platform::Keychain& keychain) {
    QV_TRY(const auto entry, open_entry(keychain));
    auto removed = entry.remove();
    if (removed)
        return std::string("Credentials cleared");
    if (removed.error().no_entry)
        return std::string("No credentials to clear");
    return with_context("Failed to clear credentials", removed.error());
}

}  // namespace qv::backend
