#pragma once

// What the host process remembers between commands, in one place: the
// pending sign-in and the codes sent for it, the token refreshes in flight,
// the lock of the token vault and the rate-limit windows. Everything else a
// command needs is in the keychain, in files or in the settings.
//
// There is one HostState per process, made by the wiring beside the other
// parts of the Context, and every command reaches it as `context.state`.
// Each concern has a lock of its own, and each public operation takes it
// once. None of these locks is held across a request, except the vault's,
// which covers one whole vault operation.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace qv::platform {
class Clock;
}

namespace qv::core {

// The one pending sign-in: the PKCE verifier, its challenge, the state value
// and when the sign-in started. It lives in memory only.
struct OAuthSession {
    std::string code_verifier;   // 128 characters
    std::string code_challenge;  // 43 characters, base64url of SHA-256(verifier)
    std::string state;           // 32 characters
    std::uint64_t created_at = 0;  // seconds since the Unix epoch

    bool operator==(const OAuthSession&) const = default;
};

// A pending session older than this is refused.
inline constexpr std::uint64_t SESSION_MAX_AGE_SECS = 600;

// The one key the backend relay uses; every backend call shares its slot.
inline constexpr std::string_view kBackendRateLimitKey = "backend_api_request";

// Minimum time between two calls that pass under `key` (matched exactly,
// letter case included): 20 ms for "file_operation", 50 ms for
// "backend_api_request", 100 ms for "token_operation" and any other key.
std::chrono::milliseconds rate_limit_interval(std::string_view key);

class HostState {
public:
    // The outcome of a code's exchange, or of a refresh, that several
    // callers may share.
    using SharedOutcome = Result<std::string>;

    // Codes beyond this many are forgotten, oldest first (a redirect that
    // many codes ago has long expired at the platform).
    static constexpr std::size_t kKeptCodes = 32;

    HostState() = default;
    HostState(const HostState&) = delete;
    HostState& operator=(const HostState&) = delete;

    // --- The pending sign-in. Its lock is held only for a lookup, a store
    // or a replacement.

    // Replaces whatever is pending. Error: "Failed to lock session".
    Status replace_oauth_session(OAuthSession session);
    // A copy of the pending session when `state` matches exactly and the
    // session is at most SESSION_MAX_AGE_SECS old by `clock`. The session
    // stays pending.
    Result<OAuthSession> oauth_session(std::string_view state, const platform::Clock& clock);
    // Drops whatever is pending (silent when the lock cannot be taken) and
    // forgets every code sent for it.
    void clear_oauth_session();
    // Drops the pending session only when it is the one with this state, so
    // a sign-in started meanwhile survives.
    void clear_oauth_session_if_state(std::string_view state);

    // --- The authorization codes of the pending sign-in that have been sent
    // to the token endpoint, each with the outcome of its one exchange. The
    // identity platform redeems a code once, and a second redemption makes
    // it revoke what the first one issued (while the vault would still hold
    // those tokens): a caller whose code was sent before, at the same time
    // or earlier, waits for and answers that outcome instead of sending the
    // code again.

    // Runs `redeem` for a code not seen before; for one already sent or
    // being sent, waits (without the lock) for that exchange and answers its
    // outcome.
    SharedOutcome redeem_code_once(std::string_view code, const std::function<SharedOutcome()>& redeem);
    // Forgets every code. Called when the pending sign-in is replaced or
    // dropped: an older sign-in's code then fails the state check before
    // anything is sent.
    void forget_sent_codes();

    // --- Token refreshes in flight, by client and tenant. A caller that
    // finds one running waits for its outcome instead of sending a second
    // request with the same refresh token (which the platform may already
    // have rotated) and storing a second token set.

    // Runs `refresh` when no refresh for this client and tenant is running,
    // else waits (without the lock) for the running one and answers its
    // outcome. The flight ends with `refresh`, whatever happens.
    SharedOutcome refresh_once(std::string_view client_id, std::string_view tenant_id,
                               const std::function<SharedOutcome()>& refresh);

    // --- The token vault. One lock for every whole vault operation in the
    // process, so two overlapping stores, or a store and a clear, can never
    // leave chunks of two different tokens under one metadata item, and a
    // read never joins chunks of two tokens.
    [[nodiscard]] std::unique_lock<std::mutex> lock_vault();

    // --- Rate limits: at most one call per key may pass within the key's
    // interval. A refused call fails at once (nobody waits) and leaves the
    // window where it was.

    // Passes and records the time, or fails with
    // "Rate limited: {key} - please wait {rest}ms before retrying".
    // The clock is read while the lock is held, so of two racing callers the
    // one that records first is also the one that read the earlier time; the
    // interval is measured on the monotonic clock, so a wall clock set back
    // or forward cannot let two calls through inside one interval.
    Status rate_limit_check(const platform::Clock& clock, std::string_view key);

private:
    std::mutex m_session_mutex;
    std::optional<OAuthSession> m_session;

    std::mutex m_codes_mutex;
    std::deque<std::pair<std::string, std::shared_future<SharedOutcome>>> m_sent_codes;

    std::mutex m_refreshes_mutex;
    std::map<std::pair<std::string, std::string>, std::shared_future<SharedOutcome>> m_refreshes;

    std::mutex m_vault_mutex;

    std::mutex m_rate_limit_mutex;
    // When each key last let a call through. Entries are never removed.
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> m_last_pass;
};

}  // namespace qv::core
