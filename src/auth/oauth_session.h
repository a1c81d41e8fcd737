#pragma once

// The one pending sign-in of the process: the PKCE verifier, its challenge,
// the state value and when the sign-in started. It lives in memory only.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::platform {
class Clock;
}

namespace qv::auth {

struct OAuthSession {
    std::string code_verifier;   // 128 characters
    std::string code_challenge;  // 43 characters, base64url of SHA-256(verifier)
    std::string state;           // 32 characters
    std::uint64_t created_at = 0;  // seconds since the Unix epoch

    bool operator==(const OAuthSession&) const = default;
};

// A pending session older than this is refused.
inline constexpr std::uint64_t SESSION_MAX_AGE_SECS = 600;

// Holder of at most one pending session behind one mutex. The mutex is held
// only for a lookup, a store or a replacement, never across a request.
class OAuthSessionHolder {
public:
    // Replaces whatever is pending. Error: "Failed to lock session".
    Status replace(OAuthSession session);
    // A copy of the pending session when `state` matches exactly and the
    // session is at most SESSION_MAX_AGE_SECS old at `now`. The session stays
    // pending.
    Result<OAuthSession> get(std::string_view state, std::uint64_t now);
    // Drops whatever is pending; silent when the lock cannot be taken.
    void clear();
    // Drops the pending session only when it is the one with this state, so a
    // sign-in started meanwhile survives.
    void clear_if_state(std::string_view state);

private:
    std::mutex m_mutex;
    std::optional<OAuthSession> m_session;
};

// The process-wide pending sign-in session.
extern OAuthSessionHolder OAUTH_SESSION;

// The operations the sign-in commands use, over OAUTH_SESSION and the clock.
Result<OAuthSession> get_oauth_session(std::string_view state, const platform::Clock& clock);
void clear_oauth_session();

}  // namespace qv::auth
