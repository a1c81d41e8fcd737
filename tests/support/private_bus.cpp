/*
 * Sets up a throwaway dbus-daemon session bus in a temporary folder and, on request, a
 * gnome-keyring-daemon on it. m_env holds the bus address plus HOME, XDG_DATA_HOME and
 * XDG_RUNTIME_DIR inside that folder, so every child started with it, secret-tool included,
 * reaches this bus and this keyring. The constructor fills m_env, which start_keyring and
 * secret_tool both rely on.
 */
#include "support/private_bus.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace qv::test {

PrivateBus::PrivateBus() : m_dir("qv-bus") {
    const std::string socket = m_dir.path() + "/bus";
    m_address = "unix:path=" + socket;
    // The config lists no service folders, so the bus activates nothing by itself. Its default
    // policy allows owning any name, sending anywhere and eavesdropping.
    write_file(m_dir.path() + "/bus.conf",
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>" + m_address + "</listen>"
               "<auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    m_bus.start({"dbus-daemon", "--config-file=" + m_dir.path() + "/bus.conf", "--nofork", "--nopidfile"}, {},
                m_dir.path() + "/bus.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // dbus-daemon runs without forking, so the socket file appearing is the sign it is ready.
    // After 30 seconds the constructor goes on anyway.
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string home = m_dir.path() + "/home";
    const std::string runtime = m_dir.path() + "/runtime";
    m_env = {{"DBUS_SESSION_BUS_ADDRESS", m_address},
             {"HOME", home},
             {"XDG_DATA_HOME", home + "/.local/share"},
             {"XDG_RUNTIME_DIR", runtime}};
}

bool PrivateBus::start_keyring() {
    const std::string home = m_dir.path() + "/home";
    const std::string runtime = m_dir.path() + "/runtime";
    std::filesystem::create_directories(home + "/.local/share");
    std::filesystem::create_directories(runtime);
    // Limits the runtime folder to its owner (0700).
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ChildOptions options;
    options.env = m_env;
    // With --unlock, the daemon reads the login password from standard input. A fixed text means a
    // restart after stop_keyring unlocks the same files.
    options.stdin_text = "private-keyring";
    if (!m_keyring.start({"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"}, options,
                         m_dir.path() + "/keyring.log"))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Storing and then clearing a probe item shows the secrets component answers and the
        // collection is unlocked. It retries every 50 ms for up to 30 seconds.
        if (secret_tool({"store", "--label=probe", "qv-probe", "1"}, "x").exit_code == 0) {
            secret_tool({"clear", "qv-probe", "1"});
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

ChildResult PrivateBus::secret_tool(std::vector<std::string> args, std::optional<std::string> input) {
    // Puts the program name in front, so callers pass only secret-tool's own arguments.
    args.insert(args.begin(), "secret-tool");
    ChildOptions options;
    options.env = m_env;
    options.stdin_text = std::move(input);
    options.time_limit = std::chrono::seconds(20);
    return run_child(args, options);
}

}  // namespace qv::test
