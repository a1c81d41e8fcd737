// The single-instance hand-over over real Unix sockets, in this process and
// with the real executable as the second launch.
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>

#include "app_process.h"
#include "support/test_env.h"
#include "support/temp_folder.h"

namespace qv::app {
namespace {

// Collects what the listener hands over.
class Received {
public:
    HandoverCallback callback() {
        return [this](const Handover& handover) {
            std::lock_guard lock(m_mutex);
            m_handovers.push_back(handover);
            m_changed.notify_all();
        };
    }
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_handovers.size() >= count; });
    }
    std::vector<Handover> all() {
        std::lock_guard lock(m_mutex);
        return m_handovers;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Handover> m_handovers;
};

int connect_raw(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_socket = m_folder.path() + "/com_quorvend_desktop_si.sock";
    }
    test::TempFolder m_folder{"single-instance-"};
    std::string m_socket;
};

TEST_F(SingleInstanceTest, ASecondClaimHandsOverFolderAndArgumentsToTheFirst) {
    // Listeners serve for the life of the process, so what they call must too.
    Received& received = *new Received;
    auto first = claim_single_instance(m_socket, {"/first", {"/bin/first"}}, received.callback());
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_NE(first->listener, nullptr);
    EXPECT_FALSE(first->handed_over);
    struct stat info {};
    ASSERT_EQ(::stat(m_socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << "the socket is the user's own";

    const Handover sent{"/work dir", {"/bin/quorvend", "--flag", "thequorvend://auth/callback?code=A&state=B"}};
    auto second = claim_single_instance(m_socket, sent, [](const Handover&) { FAIL() << "second must not listen"; });
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_TRUE(second->handed_over);
    EXPECT_EQ(second->listener, nullptr);

    ASSERT_TRUE(received.wait_for(1));
    const auto got = received.all();
    EXPECT_EQ(got[0].cwd, sent.cwd);
    EXPECT_EQ(got[0].args, sent.args);
}

TEST_F(SingleInstanceTest, ASilentClientDoesNotHoldUpTheHandOver) {
    // Listeners serve for the life of the process, so what they call must too.
    Received& received = *new Received;
    auto first = claim_single_instance(m_socket, {"", {"/p"}}, received.callback());
    ASSERT_TRUE(first) << first.error().message;
    const int silent = connect_raw(m_socket);
    ASSERT_GE(silent, 0);

    const auto before = std::chrono::steady_clock::now();
    auto second = claim_single_instance(m_socket, {"/w", {"/p", "x"}}, nullptr);
    ASSERT_TRUE(second && second->handed_over);
    ASSERT_TRUE(received.wait_for(1, std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, kHandoverReadLimit);
    EXPECT_EQ(received.all()[0].args, (std::vector<std::string>{"/p", "x"}));
    ::close(silent);
}

TEST_F(SingleInstanceTest, DropsOversizedAndInvalidMessagesAndGoesOn) {
    // Listeners serve for the life of the process, so what they call must too.
    Received& received = *new Received;
    auto first = claim_single_instance(m_socket, {"", {"/p"}}, received.callback());
    ASSERT_TRUE(first) << first.error().message;

    const int big = connect_raw(m_socket);
    ASSERT_GE(big, 0);
    const std::string chunk(64 * 1024, 'a');
    std::size_t sent = 0;
    while (sent <= kMaxHandoverBytes) {
        const ssize_t n = ::send(big, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;  // the listener gave up on it and closed
        sent += static_cast<std::size_t>(n);
    }
    ::close(big);
    const int invalid = connect_raw(m_socket);
    ASSERT_GE(invalid, 0);
    const std::string bad("/w\0\0/p\0\xff", 8);
    ASSERT_EQ(::send(invalid, bad.data(), bad.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bad.size()));
    ::close(invalid);

    auto good = claim_single_instance(m_socket, {"/w", {"/p", "good"}}, nullptr);
    ASSERT_TRUE(good && good->handed_over);
    ASSERT_TRUE(received.wait_for(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto got = received.all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, (std::vector<std::string>{"/p", "good"}));
}

TEST_F(SingleInstanceTest, OfStartsAtTheSameTimeExactlyOneBecomesTheRunningInstance) {
    Received& received = *new Received;
    constexpr int kStarts = 6;
    std::vector<std::unique_ptr<HandoverListener>> listeners;
    std::mutex mutex;
    int handed_over = 0;
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i) {
        starts.emplace_back([&, i] {
            auto claim = claim_single_instance(m_socket, {"/w", {"/p", std::to_string(i)}}, received.callback());
            std::lock_guard lock(mutex);
            ASSERT_TRUE(claim) << claim.error().message;
            if (claim->handed_over)
                ++handed_over;
            if (claim->listener)
                listeners.push_back(std::move(claim->listener));
        });
    }
    for (auto& start : starts)
        start.join();
    EXPECT_EQ(listeners.size(), 1u);
    EXPECT_EQ(handed_over, kStarts - 1);
    EXPECT_TRUE(received.wait_for(kStarts - 1));
}

TEST_F(SingleInstanceTest, AStaleSocketFileFromACrashDoesNotStopTheNextStart) {
    {
        // A socket file nobody listens on any more.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", m_socket.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    // Listeners serve for the life of the process, so what they call must too.
    Received& received = *new Received;
    auto claim = claim_single_instance(m_socket, {"", {"/p"}}, received.callback());
    ASSERT_TRUE(claim) << claim.error().message;
    EXPECT_NE(claim->listener, nullptr);
    auto second = claim_single_instance(m_socket, {"/w", {"/p"}}, nullptr);
    ASSERT_TRUE(second && second->handed_over);
    EXPECT_TRUE(received.wait_for(1));
}

TEST_F(SingleInstanceTest, TheSocketFolderIsTheUsersOwn) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved != nullptr ? saved : "";

    ::setenv("XDG_RUNTIME_DIR", m_folder.path().c_str(), 1);
    auto path = single_instance_socket_path("com.quorvend-desktop.app");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, m_folder.path() + "/com_quorvend_desktop_app_si.sock");

    // A runtime folder open to others is not used; our own 0700 folder is.
    ::chmod(m_folder.path().c_str(), 0755);
    path = single_instance_socket_path("com.quorvend.desktop");
    ::chmod(m_folder.path().c_str(), 0700);
    ASSERT_TRUE(path) << path.error().message;
    const std::string own = "/tmp/quorvend-" + std::to_string(::geteuid());
    EXPECT_EQ(*path, own + "/com_quorvend_desktop_si.sock");
    struct stat info {};
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    if (saved != nullptr)
        ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

// Someone else got to the shared fallback folder's name first: their folder
// (or link) is left alone and the socket goes into a folder of our own
// under the cache folder, where a second start finds it again.
TEST_F(SingleInstanceTest, APlantedFallbackFolderIsNotUsed) {
    const std::string root = m_folder.path();
    const std::string planted = root + "/quorvend-planted";
    const std::string elsewhere = root + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    const RuntimeFolderPlaces places{root + "/runtime-open", planted, root + "/home/.cache/quorvend"};
    ASSERT_EQ(::mkdir(places.runtime.c_str(), 0755), 0);

    struct Plant {
        const char* name;
        std::function<int()> make;
    };
    const std::vector<Plant> plants = {
        {"another user's folder", [&] { return ::mkdir(planted.c_str(), 0777) || ::chown(planted.c_str(), 65534, 65534); }},
        {"our folder open to others", [&] { return ::mkdir(planted.c_str(), 0700) || ::chmod(planted.c_str(), 0777); }},
        {"a link to a folder of ours", [&] { return ::symlink(elsewhere.c_str(), planted.c_str()); }},
    };
    for (const Plant& plant : plants) {
        if (std::string(plant.name) == "another user's folder" && ::geteuid() != 0)
            continue;  // only root can give a folder away
        std::filesystem::remove(planted);
        ASSERT_EQ(plant.make(), 0) << plant.name;
        struct stat before {};
        ASSERT_EQ(::lstat(planted.c_str(), &before), 0);

        auto folder = private_runtime_folder(places);
        ASSERT_TRUE(folder) << plant.name << ": " << folder.error().message;
        EXPECT_EQ(*folder, places.cache) << plant.name;
        struct stat cache {};
        ASSERT_EQ(::lstat(places.cache.c_str(), &cache), 0);
        EXPECT_TRUE(S_ISDIR(cache.st_mode));
        EXPECT_EQ(cache.st_mode & 0777, 0700u);
        EXPECT_EQ(cache.st_uid, ::geteuid());

        struct stat after {};
        ASSERT_EQ(::lstat(planted.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << plant.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << plant.name;
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << plant.name;
    }

    // With the link still planted, both starts find the one socket there.
    auto path = private_runtime_folder(places);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, places.cache);
    const std::string socket = *path + "/com_quorvend_desktop_si.sock";
    Received& received = *new Received;
    auto first = claim_single_instance(socket, {"", {"/p"}}, received.callback());
    ASSERT_TRUE(first) << first.error().message;
    auto second = claim_single_instance(socket, {"/w", {"/p", "thequorvend://x"}}, nullptr);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_TRUE(second->handed_over);
    EXPECT_TRUE(received.wait_for(1));

    // A cache folder that is not ours either: no folder is used.
    const RuntimeFolderPlaces taken{"", planted, elsewhere + "/cache-open"};
    ASSERT_EQ(::mkdir(taken.cache.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(taken.cache.c_str(), 0777), 0);
    auto none = private_runtime_folder(taken);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, taken.cache + " is open to other users");
}

// The real executable as a second launch: it finds this process listening
// on the socket its running instance would hold, hands over its working
// folder and arguments and ends with status 0. It has no display, so it
// cannot have opened a window either.
TEST_F(SingleInstanceTest, TheProgramAsSecondLaunchHandsOverAndExitsZero) {
    // Listeners serve for the life of the process, so what they call must too.
    Received& received = *new Received;
    auto first = claim_single_instance(m_socket, {"", {"/p"}}, received.callback());
    ASSERT_TRUE(first) << first.error().message;

    test::TempFolder work("second-launch-work-");
    const std::string program = test::build_dir() + "/quorvend";
    test::Child second({{program, "--some-option", "thequorvend://auth/callback?code=A&state=B"},
                        {{"XDG_RUNTIME_DIR", m_folder.path()}},
                        {"DISPLAY", "WAYLAND_DISPLAY"},
                        work.path(),
                        m_folder.path()});
    ASSERT_TRUE(second.started());
    const auto status = second.wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "second launch did not end";
    EXPECT_EQ(*status, 0) << second.standard_error();
    EXPECT_EQ(second.standard_error(), "");

    ASSERT_TRUE(received.wait_for(1));
    const auto got = received.all()[0];
    EXPECT_EQ(got.cwd, work.path());
    EXPECT_EQ(got.args, (std::vector<std::string>{program, "--some-option",
                                                  "thequorvend://auth/callback?code=A&state=B"}));
}

}  // namespace
}  // namespace qv::app
