#pragma once

// Generic-password items of the user's secure storage, addressed by service
// and account. On Linux this is the Secret Service (libsecret); items carry
// the attributes "service" and "account" so `secret-tool` finds them.
// There is no plaintext fallback.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::platform {

inline constexpr std::string_view kNoEntryText = "No matching entry found in secure storage";

// The largest secret one item takes. The app's own items (token chunks, the
// refresh token, the settings record) are a few KiB; a value far beyond this
// would travel in one D-Bus message, which the bus answers by closing the
// connection. A larger secret is refused before anything is sent.
inline constexpr std::size_t kMaxSecretBytes = 4 * 1024 * 1024;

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
    // Creates the item or replaces its whole value; a secret over
    // kMaxSecretBytes is refused and the stored value stays.
    virtual Result<void, KeychainError> set(std::string_view service, std::string_view account,
                                            std::string_view secret) = 0;
    // Removes the item; no_entry when there is none.
    virtual Result<void, KeychainError> remove(std::string_view service, std::string_view account) = 0;
    // Opens the connection to the store now, so that the first call does not
    // wait for it. Any thread; a failure is left for the next call to meet
    // (and to try again).
    virtual void prepare() {}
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
// It keeps one connection to the service and connects again when the
// service it spoke to has gone (a restarted keyring daemon, a closed bus
// connection), so a keychain that comes back is used again without a
// restart of the app.
std::unique_ptr<Keychain> make_secret_service_keychain();

}  // namespace qv::platform
