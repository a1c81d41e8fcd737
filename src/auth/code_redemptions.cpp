/*
 * Deduplicates code exchanges. The first caller for a code records a shared future under the lock
 * and runs the exchange. Later callers for that code wait on that future and get its value or its
 * exception.
 */
#include "auth/code_redemptions.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace qv::auth {

CodeRedemptions CODE_REDEMPTIONS;

CodeRedemptions::Outcome CodeRedemptions::once(std::string_view code, const std::function<Outcome()>& redeem) {
    std::promise<Outcome> promise;
    std::optional<std::shared_future<Outcome>> earlier;
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_sent.begin(), m_sent.end(), [&](const auto& entry) { return entry.first == code; });
        if (it != m_sent.end()) {
            earlier = it->second;
        } else {
            m_sent.emplace_back(std::string(code), promise.get_future().share());
            // Only a newly added code can push the count past kKept, dropping the oldest entry; a
            // dropped code that comes again is treated as new.
            if (m_sent.size() > kKept)
                m_sent.pop_front();
        }
    }
    // Wait outside the lock, so other codes are not held up.
    if (earlier)
        return earlier->get();
    try {
        Outcome outcome = redeem();
        // The value is set before returning, so waiters get exactly the outcome this caller
        // answers, success or error alike.
        promise.set_value(outcome);
        return outcome;
    } catch (...) {
        // Whoever waits for this code gets the same failure.
        promise.set_exception(std::current_exception());
        throw;
    }
}

void CodeRedemptions::clear() {
    std::lock_guard lock(m_mutex);
    m_sent.clear();
}

}  // namespace qv::auth
