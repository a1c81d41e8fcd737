#pragma once

// Single-instance enforcement over a Unix-domain socket that only the user
// can reach. The first start listens; a later start hands its working folder
// and arguments to it and ends with status 0 before any window opens.
//
// Kept private and robust: the socket lives in the user's runtime folder
// ($XDG_RUNTIME_DIR when it is the user's own and closed to others, else a
// 0700 folder of our own under /tmp, else one under the user's cache folder
// when someone else holds that name); both ends check the peer's user id
// (SO_PEERCRED); a message is capped in size; each connection is served on
// its own with a read time limit, so a silent client cannot hold up a real
// hand-over; a socket file left behind by a crash is replaced. A lock file
// next to the socket makes "is anyone listening? else listen" one step, so
// two starts at once cannot both become the running instance.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/facility.h"
#include "app_rules/handover_message.h"
#include "base/result.h"

namespace qv::app {

inline constexpr std::string_view kSingleInstanceFacility = "single-instance";
// Far above any real command line of a redirect, far below memory trouble.
inline constexpr std::size_t kMaxHandoverBytes = 1024 * 1024;
inline constexpr std::chrono::milliseconds kHandoverReadLimit{3000};
// Connections served at the same time; more are closed at once.
inline constexpr int kMaxConcurrentHandovers = 8;

// The folders the socket may live in, in the order they are tried.
struct RuntimeFolderPlaces {
    std::string runtime;      // $XDG_RUNTIME_DIR, used only as it is; empty when unset or relative
    std::string shared_temp;  // /tmp/quorvend-<uid>
    std::string cache;        // $XDG_CACHE_HOME/quorvend, else $HOME/.cache/quorvend; empty when neither is set
};
RuntimeFolderPlaces runtime_folder_places();

// The first of the places that is the user's own folder (not a link), closed
// to others; the last two are created (0700) when missing.
Result<std::string> private_runtime_folder(const RuntimeFolderPlaces& places);
// The same for the places of this process's environment.
Result<std::string> private_runtime_folder();
// "<folder>/<identifier with every '-' and '.' as '_'>_si.sock"
Result<std::string> single_instance_socket_path(std::string_view identifier);

using HandoverCallback = std::function<void(const Handover&)>;

// The running instance's listener: accepts for the life of the process on a
// thread of its own and calls the callback once per accepted, complete,
// valid message (on that connection's thread).
class HandoverListener {
public:
    virtual ~HandoverListener() = default;
};

struct SingleInstanceClaim {
    // Set when this process is the running instance now.
    std::unique_ptr<HandoverListener> listener;
    // True when another instance was running and took `handover`.
    bool handed_over = false;
};

// Why there is no claim, and what that means for this process.
struct ClaimFailure {
    enum class Kind {
        NoSocket,       // the socket could not be used: the process may run on as a lone instance
        NotHandedOver,  // an instance is running but did not take the launch: do not become a second one
    };
    Kind kind = Kind::NoSocket;
    std::string message;  // "Step: cause"
};

// Becomes the running instance (listening on `socket_path`) or, when one is
// already listening there, sends it `handover`.
Result<SingleInstanceClaim, ClaimFailure> claim_single_instance(const std::string& socket_path,
                                                                const Handover& handover,
                                                                HandoverCallback on_handover);

// The working folder as UTF-8, empty when it cannot be read or is not UTF-8.
std::string current_folder_text();

class SingleInstanceFacility final : public Facility {
public:
    using Callback = std::function<void(Application& app, const Handover& handover)>;
    explicit SingleInstanceFacility(Callback callback) : m_callback(std::move(callback)) {}

    std::string_view name() const override { return kSingleInstanceFacility; }
    // A second launch ends the process here with status 0. When the socket
    // cannot be set up the application runs on as a lone instance, with a
    // line on standard error saying why.
    void start(Application& app) override;

private:
    Callback m_callback;
    std::unique_ptr<HandoverListener> m_listener;
};

}  // namespace qv::app
