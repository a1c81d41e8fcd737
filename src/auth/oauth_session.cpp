#include "auth/oauth_session.h"

#include <system_error>

#include "auth/code_redemptions.h"
#include "platform/clock.h"

namespace qv::auth {

// Constant-initialised, so it exists before any command runs.
OAuthSessionHolder OAUTH_SESSION;

namespace {

// std::mutex::lock reports a lock that cannot be taken by throwing; the
// session answers that with its own text instead.
std::optional<std::unique_lock<std::mutex>> try_lock(std::mutex& mutex) {
    try {
        return std::unique_lock<std::mutex>(mutex);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

Error lock_failed() { return make_error("Failed to lock session"); }

}  // namespace

Status OAuthSessionHolder::replace(OAuthSession session) {
    auto lock = try_lock(m_mutex);
    if (!lock)
        return lock_failed();
    m_session = std::move(session);
    return Ok{};
}

Result<OAuthSession> OAuthSessionHolder::get(std::string_view state, std::uint64_t now) {
    auto lock = try_lock(m_mutex);
    if (!lock)
        return lock_failed();
    if (!m_session)
        return make_error("No OAuth session found");
    if (m_session->state != state)
        return make_error("Invalid state parameter");
    // Unsigned on purpose: a clock that now reads earlier than the start
    // also counts as expired.
    if (now - m_session->created_at > SESSION_MAX_AGE_SECS)
        return make_error("OAuth session expired");
    return *m_session;
}

void OAuthSessionHolder::clear() {
    if (auto lock = try_lock(m_mutex))
        m_session.reset();
}

void OAuthSessionHolder::clear_if_state(std::string_view state) {
    if (auto lock = try_lock(m_mutex); lock && m_session && m_session->state == state)
        m_session.reset();
}

Result<OAuthSession> get_oauth_session(std::string_view state, const platform::Clock& clock) {
    const auto seconds = clock.unix_seconds();
    return OAUTH_SESSION.get(state, seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds));
}

void clear_oauth_session() {
    OAUTH_SESSION.clear();
    CODE_REDEMPTIONS.clear();
}

}  // namespace qv::auth
