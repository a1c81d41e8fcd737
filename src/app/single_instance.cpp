/*
 * Keeps one running instance for each user and identifier through a Unix socket in a private
 * runtime folder. claim_single_instance locks a file next to the socket and then either connects
 * to the listening instance and sends it the encoded launch, or removes a leftover socket file and
 * starts a SocketListener. The listener's detached threads accept connections, check the peer's
 * user and cap how many run at once. They read each message within a deadline and pass the decoded
 * handover to the callback on the reading thread. SingleInstanceFacility::start runs this and ends
 * the process once the launch is handed over.
 */
#include "app/single_instance.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/gtk_application.h"
#include "app/process_exit.h"
#include "platform/files/file_opening.h"
#include "platform/files/file_status.h"
#include "platform/utf8.h"

namespace qv::app {

namespace {

constexpr std::string_view kHandoverFailure = "Cannot hand over to the running instance";

// errno is read at the call, so a caller whose code runs other system calls first passes the saved
// value, as the bind step does.
std::string os_error(std::string_view step, int code = errno) {
    return std::string(step) + ": " + std::strerror(code);
}

using Fd = platform::FileDescriptor;

// The folder itself, not a link to one, ours and closed to others.
Status check_private_folder(const std::string& folder) {
    QV_TRY_CONTEXT(const platform::FileStatus status, platform::status_of(folder, platform::Links::NotFollowed),
                   "Cannot inspect " + folder);
    if (status.kind != platform::FileKind::Folder)
        return make_error(folder + " is not a folder");
    if (status.owner != platform::current_user())
        return make_error(folder + " belongs to another user");
    // Any group or other bit refuses the folder: 0750 masks to 050 and is refused, while 0700
    // masks to 0 and passes.
    if ((status.permissions & 077) != 0)
        return make_error(folder + " is open to other users");
    return Ok{};
}

// Makes `folder` (0700) when missing and checks that it is private.
Status use_private_folder(const std::string& folder) {
    QV_CHECK_CONTEXT(platform::make_private_folder(folder), "Cannot create " + folder);
    return check_private_folder(folder);
}

Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must both fit in sun_path, hence >=.
    if (path.size() >= sizeof(address.sun_path))
        return make_error("Socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool peer_is_us(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    // SO_PEERCRED gives the other process's credentials. A failed query counts as not us.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

void set_timeouts(int fd, std::chrono::milliseconds limit) {
    timeval tv{};
    // For example, 2500 ms becomes 2 s plus 500000 µs.
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

// Reads one whole message (until the client closes its end) within the time
// limit; nothing when it is too large, too slow or the read fails.
std::optional<std::string> read_message(int fd) {
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole message, not for each read, so a sender trickling bytes is still
    // cut off.
    const auto deadline = Clock::now() + kHandoverReadLimit;
    std::string message;
    char buffer[16 * 1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        // poll reported data, and MSG_DONTWAIT keeps a spurious wake-up from blocking: EAGAIN goes
        // back to poll with the time that is left.
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return std::nullopt;
        }
        // The client closed its end: the message is complete. An immediate close yields an empty
        // message, not nothing.
        if (got == 0)
            return message;
        // Checked before appending, so the buffer never grows past kMaxHandoverBytes.
        if (message.size() + static_cast<std::size_t>(got) > kMaxHandoverBytes)
            return std::nullopt;
        message.append(buffer, static_cast<std::size_t>(got));
    }
}

class SocketListener final : public HandoverListener {
public:
    SocketListener(Fd socket, HandoverCallback callback)
        : m_shared(std::make_shared<Shared>(std::move(socket), std::move(callback))) {
        // Detached: the listener serves for the life of the process, and the
        // process ends without joining anything.
        std::thread([shared = m_shared] { accept_loop(shared); }).detach();
    }

private:
    struct Shared {
        Shared(Fd s, HandoverCallback c) : socket(std::move(s)), callback(std::move(c)) {}
        Fd socket;
        HandoverCallback callback;
        // Counts the reader threads now running, capped at kMaxConcurrentHandovers.
        std::atomic<int> serving{0};
    };

    static void accept_loop(std::shared_ptr<Shared> shared) {
        for (;;) {
            Fd connection(::accept4(shared->socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.get() < 0) {
                // Passing errors are retried. Running out of descriptors or memory first pauses 50
                // ms, so the loop does not spin. Any other error ends the loop, and with it all
                // later handovers.
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE ||
                    errno == ENOBUFS || errno == ENOMEM) {
                    if (errno != EINTR && errno != ECONNABORTED)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                return;
            }
            // A connection from another user is closed unread when `connection` goes out of scope.
            if (!peer_is_us(connection.get()))
                continue;
            // fetch_add returns the count before this connection. If that count is already at the
            // limit, the increment is undone and the connection dropped.
            if (shared->serving.fetch_add(1) >= kMaxConcurrentHandovers) {
                shared->serving.fetch_sub(1);
                continue;
            }
            std::thread([shared, fd = connection.release()] {
                Fd owned(fd);
                if (auto message = read_message(owned.get())) {
                    // The connection is closed before the callback runs, which may take a while.
                    owned.reset();
                    if (auto handover = decode_handover(*message))
                        shared->callback(*handover);
                }
                shared->serving.fetch_sub(1);
            }).detach();
        }
    }

    std::shared_ptr<Shared> m_shared;
};

enum class Reach { Listening, Nobody };

// Connects to a running instance; Nobody when no one listens (no socket file,
// or a file left behind by a crash).
Result<Reach> try_connect(const sockaddr_un& address, Fd& out) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return make_error(os_error("Cannot create a socket"));
    // Keeps the later send to the running instance from blocking longer than the limit.
    set_timeouts(fd.get(), kHandoverReadLimit);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // ENOENT means there is no socket file. ECONNREFUSED means a file with no listener behind
        // it.
        if (errno == ENOENT || errno == ECONNREFUSED)
            return Reach::Nobody;
        return make_error(os_error("Cannot reach the running instance"));
    }
    out = std::move(fd);
    return Reach::Listening;
}

Status send_all(int fd, std::string_view message) {
    while (!message.empty()) {
        // Loops over partial sends. MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead
        // of a SIGPIPE.
        const ssize_t sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return make_error(os_error(kHandoverFailure));
        }
        message.remove_prefix(static_cast<std::size_t>(sent));
    }
    ::shutdown(fd, SHUT_WR);
    return Ok{};
}

}  // namespace

RuntimeFolderPlaces runtime_folder_places() {
    // Only absolute values are used; an unset or relative variable counts as empty.
    const auto absolute = [](const char* value) {
        return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
    };
    RuntimeFolderPlaces places;
    places.runtime = absolute(std::getenv("XDG_RUNTIME_DIR"));
    places.shared_temp = "/tmp/quorvend-" + std::to_string(platform::current_user());
    if (const std::string cache = absolute(std::getenv("XDG_CACHE_HOME")); !cache.empty())
        places.cache = cache + "/quorvend";
    else if (const std::string home = absolute(std::getenv("HOME")); !home.empty())
        places.cache = home + "/.cache/quorvend";
    return places;
}

Result<std::string> private_runtime_folder(const RuntimeFolderPlaces& places) {
    // The runtime folder is only checked, never created, and is passed over when it fails the
    // check.
    if (!places.runtime.empty() && check_private_folder(places.runtime))
        return places.runtime;
    // Anyone can make a folder under /tmp: one that another user made first
    // (or opened to others) is passed over for one under our own cache
    // folder, so nobody else can switch single instance off.
    auto shared = use_private_folder(places.shared_temp);
    if (shared)
        return places.shared_temp;
    // With no cache place, the error from the /tmp attempt is returned.
    if (places.cache.empty())
        return std::move(shared).error();
    // Only the parent folders are made normally; the last folder is made and checked as private.
    QV_CHECK_CONTEXT(platform::make_folders(std::filesystem::path(places.cache).parent_path()),
                     "Cannot create " + places.cache);
    QV_CHECK(use_private_folder(places.cache));
    return places.cache;
}

Result<std::string> private_runtime_folder() { return private_runtime_folder(runtime_folder_places()); }

Result<std::string> single_instance_socket_path(std::string_view identifier) {
    QV_TRY(std::string folder, private_runtime_folder());
    std::string name(identifier);
    // For example, "a.b-c" becomes "a_b_c", and the socket becomes "<folder>/a_b_c_si.sock".
    for (char& c : name)
        if (c == '-' || c == '.')
            c = '_';
    return folder + "/" + name + "_si.sock";
}

namespace {

// With the lock next to the socket held, so that two starts at once cannot
// both listen: a connection to the running instance, or this process's own
// listener when nobody listens.
struct Reached {
    // Held for as long as the Reached lives. In the listener case the socket is already listening
    // by the time it is released, so a later start connects.
    Fd lock;
    Fd peer;  // the running instance, checked to be the user's own
    std::unique_ptr<HandoverListener> listener;
};

Result<Reached> reach_or_listen(const std::string& socket_path, HandoverCallback on_handover) {
    QV_TRY(const sockaddr_un address, socket_address(socket_path));
    Reached reached;
    const std::string lock_path = socket_path + ".lock";
    QV_TRY_CONTEXT(reached.lock, platform::open_private_file(lock_path), "Cannot open " + lock_path);
    // Blocks until another start that holds the lock has finished, and retries when interrupted.
    while (::flock(reached.lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return make_error(os_error("Cannot lock " + lock_path));
    }

    QV_TRY(const Reach reach, try_connect(address, reached.peer));
    if (reach == Reach::Listening) {
        // A listener that does not belong to this user is refused, not handed anything.
        if (!peer_is_us(reached.peer.get()))
            return make_error("The running instance's socket belongs to another user: " + socket_path);
        return reached;
    }

    // Nobody listens: a file still there was left behind by a crash.
    if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
        return make_error(os_error("Cannot remove the stale socket " + socket_path));
    Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listening.get() < 0)
        return make_error(os_error("Cannot create a socket"));
    // The mask applies to the socket file that bind creates, leaving it closed to group and
    // others. errno is saved before the mask is restored.
    const mode_t previous = ::umask(077);
    const int bound = ::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int bind_errno = errno;
    ::umask(previous);
    if (bound != 0)
        return make_error(os_error("Cannot listen on " + socket_path, bind_errno));
    // Backlog of 16 pending connections.
    if (::listen(listening.get(), 16) != 0)
        return make_error(os_error("Cannot listen on " + socket_path));
    reached.listener = std::make_unique<SocketListener>(std::move(listening), std::move(on_handover));
    return reached;
}

}  // namespace

Result<SingleInstanceClaim, ClaimFailure> claim_single_instance(const std::string& socket_path,
                                                                const Handover& handover,
                                                                HandoverCallback on_handover) {
    auto reached = reach_or_listen(socket_path, std::move(on_handover));
    // Any failure to reach or to listen. start logs it and the application runs without
    // single-instance behavior.
    if (!reached)
        return ClaimFailure{ClaimFailure::Kind::NoSocket, std::move(reached).error().message};
    // This process now listens and keeps running as the instance.
    if (reached->listener)
        return SingleInstanceClaim{std::move(reached->listener), false};
    // The lock is still held, so the launch goes to the instance just reached.
    if (auto sent = send_all(reached->peer.get(), encode_handover(handover)); !sent)
        return ClaimFailure{ClaimFailure::Kind::NotHandedOver, std::move(sent).error().message};
    // The launch went to the running instance; the caller ends this process.
    return SingleInstanceClaim{nullptr, true};
}

std::string current_folder_text() {
    // Starts at PATH_MAX and doubles on ERANGE up to about 1 MiB. Past that, or on any other
    // failure, the result is empty.
    std::string buffer(PATH_MAX, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
    // Trims the buffer at getcwd's terminating NUL.
    buffer.resize(std::strlen(buffer.c_str()));
    // A folder name that is not valid UTF-8 is sent as empty.
    return platform::is_valid_utf8(buffer) ? buffer : std::string();
}

void SingleInstanceFacility::start(Application& app) {
    auto path = single_instance_socket_path(app.context().identifier);
    // Without a socket path the application runs on without single-instance behavior.
    if (!path) {
        std::fprintf(stderr, "Single instance: %s\n", path.error().message.c_str());
        return;
    }
    Handover handover{current_folder_text(), app.launch().args};
    // The callback captures `this` and `app` by reference and runs on the listener's reader
    // threads.
    auto claim = claim_single_instance(*path, handover, [this, &app](const Handover& received) {
        m_callback(app, received);
    });
    if (!claim) {
        std::fprintf(stderr, "Single instance: %s\n", claim.error().message.c_str());
        // NotHandedOver means another instance was reached but did not get the launch, so this
        // process ends with status 1 and does not run as a second instance.
        if (claim.error().kind == ClaimFailure::Kind::NotHandedOver)
            end_process(1);
        return;
    }
    if (claim->handed_over)
        end_process(0);
    // Kept for the facility's lifetime.
    m_listener = std::move(claim->listener);
}

}  // namespace qv::app
