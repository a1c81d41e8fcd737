#pragma once

// The authorization codes of the pending sign-in that have been sent to the
// token endpoint, each with the outcome of its one exchange. The identity
// platform redeems a code once, and a second redemption makes it revoke what
// the first one issued (while the vault would still hold those tokens): a
// caller whose code was sent before, at the same time or earlier, waits for
// and answers that outcome instead of sending the code again.
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace qv::auth {

class CodeRedemptions {
public:
    using Outcome = Result<std::string>;

    // Codes beyond this many are forgotten, oldest first (a redirect that
    // many codes ago has long expired at the platform).
    static constexpr std::size_t kKept = 32;

    // Runs `redeem` for a code not seen before; for one already sent or being
    // sent, waits for that exchange and answers its outcome.
    Outcome once(std::string_view code, const std::function<Outcome()>& redeem);
    // Forgets every code. Called when the pending sign-in is replaced or
    // dropped: an older sign-in's code then fails the state check before
    // anything is sent.
    void clear();

private:
    std::mutex m_mutex;
    std::deque<std::pair<std::string, std::shared_future<Outcome>>> m_sent;
};

// The process-wide table, beside the pending sign-in (OAUTH_SESSION).
extern CodeRedemptions CODE_REDEMPTIONS;

}  // namespace qv::auth
