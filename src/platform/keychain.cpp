// Placeholder until the Secret Service keychain lands.
#include "platform/keychain.h"

namespace qv::platform {

Result<KeychainEntry, KeychainError> KeychainEntry::open(Keychain& keychain, std::string service, std::string account) {
    if (service.empty() || account.empty())
        return KeychainError{false, "Invalid keychain entry: empty service or account"};
    return KeychainEntry(keychain, std::move(service), std::move(account));
}

namespace {
class NoKeychain final : public Keychain {
public:
    Result<std::string, KeychainError> get(std::string_view, std::string_view) override { return fail(); }
    Result<void, KeychainError> set(std::string_view, std::string_view, std::string_view) override { return fail(); }
    Result<void, KeychainError> remove(std::string_view, std::string_view) override { return fail(); }
private:
    static KeychainError fail() { return KeychainError{false, "keychain not built yet"}; }
};
}  // namespace

std::unique_ptr<Keychain> make_secret_service_keychain() { return std::make_unique<NoKeychain>(); }

}  // namespace qv::platform
