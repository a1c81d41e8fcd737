#pragma once

// Generic-password items of the user's secure storage, addressed by service
// and account. On Linux this is the Secret Service (libsecret); items carry
// the attributes "service" and "account" so `secret-tool` finds them.
// There is no plaintext fallback.
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::platform {

inline constexpr std::string_view kNoEntryText = "No matching entry found in secure storage";

struct KeychainError {
    // True only when the store answered that no such item exists; every
    // other failure (no bus, locked store, invalid UTF-8 secret) is false.
    bool no_entry = false;
    std::string message;  // one line; never contains the secret
};

class Keychain {
public:
    virtual ~Keychain() = default;
    // The item's secret as UTF-8 text; invalid UTF-8 is a failure.
    virtual Result<std::string, KeychainError> get(std::string_view service, std::string_view account) = 0;
    // Creates the item or replaces its whole value.
    virtual Result<void, KeychainError> set(std::string_view service, std::string_view account,
                                            std::string_view secret) = 0;
    // Removes the item; no_entry when there is none.
    virtual Result<void, KeychainError> remove(std::string_view service, std::string_view account) = 0;
};

// A handle for one service/account pair; opening touches no storage yet.
class KeychainEntry {
public:
    // Fails only for an empty service or account.
    static Result<KeychainEntry, KeychainError> open(Keychain& keychain, std::string service, std::string account);

    Result<std::string, KeychainError> get() const { return m_keychain->get(m_service, m_account); }
    Result<void, KeychainError> set(std::string_view secret) const { return m_keychain->set(m_service, m_account, secret); }
    Result<void, KeychainError> remove() const { return m_keychain->remove(m_service, m_account); }

private:
    KeychainEntry(Keychain& keychain, std::string service, std::string account)
        : m_keychain(&keychain), m_service(std::move(service)), m_account(std::move(account)) {}
    Keychain* m_keychain;
    std::string m_service;
    std::string m_account;
};

// The Secret Service keychain of the session bus in DBUS_SESSION_BUS_ADDRESS.
std::unique_ptr<Keychain> make_secret_service_keychain();

}  // namespace qv::platform
