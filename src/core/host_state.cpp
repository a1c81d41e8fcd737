#include "core/host_state.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "platform/clock.h"

namespace qv::core {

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

Error session_lock_failed() { return make_error("Failed to lock session"); }

}  // namespace

std::chrono::milliseconds rate_limit_interval(std::string_view key) {
    using std::chrono::milliseconds;
    if (key == "file_operation")
        return milliseconds(20);
    if (key == kBackendRateLimitKey)
        return milliseconds(50);
    return milliseconds(100);
}

Status HostState::replace_oauth_session(OAuthSession session) {
    auto lock = try_lock(m_session_mutex);
    if (!lock)
        return session_lock_failed();
    m_session = std::move(session);
    return Ok{};
}

Result<OAuthSession> HostState::oauth_session(std::string_view state, const platform::Clock& clock) {
    const auto seconds = clock.unix_seconds();
    const std::uint64_t now = seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
    auto lock = try_lock(m_session_mutex);
    if (!lock)
        return session_lock_failed();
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

void HostState::clear_oauth_session() {
    if (auto lock = try_lock(m_session_mutex))
        m_session.reset();
    forget_sent_codes();
}

void HostState::clear_oauth_session_if_state(std::string_view state) {
    if (auto lock = try_lock(m_session_mutex); lock && m_session && m_session->state == state)
        m_session.reset();
}

HostState::SharedOutcome HostState::redeem_code_once(std::string_view code,
                                                     const std::function<SharedOutcome()>& redeem) {
    std::promise<SharedOutcome> promise;
    std::optional<std::shared_future<SharedOutcome>> earlier;
    {
        std::lock_guard lock(m_codes_mutex);
        const auto it = std::find_if(m_sent_codes.begin(), m_sent_codes.end(),
                                     [&](const auto& entry) { return entry.first == code; });
        if (it != m_sent_codes.end()) {
            earlier = it->second;
        } else {
            m_sent_codes.emplace_back(std::string(code), promise.get_future().share());
            if (m_sent_codes.size() > kKeptCodes)
                m_sent_codes.pop_front();
        }
    }
    // Wait outside the lock, so other codes are not held up.
    if (earlier)
        return earlier->get();
    try {
        SharedOutcome outcome = redeem();
        promise.set_value(outcome);
        return outcome;
    } catch (...) {
        // Whoever waits for this code gets the same failure.
        promise.set_exception(std::current_exception());
        throw;
    }
}

void HostState::forget_sent_codes() {
    std::lock_guard lock(m_codes_mutex);
    m_sent_codes.clear();
}

HostState::SharedOutcome HostState::refresh_once(std::string_view client_id, std::string_view tenant_id,
                                                 const std::function<SharedOutcome()>& refresh) {
    const auto key = std::make_pair(std::string(client_id), std::string(tenant_id));
    std::promise<SharedOutcome> promise;
    std::optional<std::shared_future<SharedOutcome>> running;
    {
        std::lock_guard lock(m_refreshes_mutex);
        if (const auto it = m_refreshes.find(key); it != m_refreshes.end())
            running = it->second;
        else
            m_refreshes.emplace(key, promise.get_future().share());
    }
    // Wait outside the lock, so other callers can join the same flight.
    if (running)
        return running->get();
    // This caller leads the refresh; whatever happens, the waiters get its
    // outcome and the flight is removed.
    std::optional<SharedOutcome> result;
    try {
        result.emplace(refresh());
        promise.set_value(*result);
    } catch (...) {
        promise.set_exception(std::current_exception());
        std::lock_guard lock(m_refreshes_mutex);
        m_refreshes.erase(key);
        throw;
    }
    {
        std::lock_guard lock(m_refreshes_mutex);
        m_refreshes.erase(key);
    }
    return std::move(*result);
}

std::unique_lock<std::mutex> HostState::lock_vault() { return std::unique_lock<std::mutex>(m_vault_mutex); }

Status HostState::rate_limit_check(const platform::Clock& clock, std::string_view key) {
    const auto interval = rate_limit_interval(key);
    std::unique_lock<std::mutex> lock(m_rate_limit_mutex, std::defer_lock);
    try {
        lock.lock();
    } catch (const std::system_error&) {
        return make_error("Rate limiter lock error");
    }
    const auto now = clock.monotonic_now();
    const auto found = m_last_pass.find(key);
    if (found != m_last_pass.end() && now >= found->second) {
        // Whole milliseconds, truncated: 49.9 ms counts as 49, so the wait
        // that is reported is never zero.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - found->second);
        if (elapsed < interval) {
            const auto rest = (interval - elapsed).count();
            return make_error("Rate limited: " + std::string(key) + " - please wait " + std::to_string(rest) +
                              "ms before retrying");
        }
    }
    // No entry yet, the interval has passed, or an injected clock went back
    // (a monotonic clock never does): this call passes and opens a new window.
    if (found != m_last_pass.end())
        found->second = now;
    else
        m_last_pass.emplace(std::string(key), now);
    return Ok{};
}

}  // namespace qv::core
