#pragma once

// A private session bus that starts no service by itself (no service
// folders), optionally with a gnome-keyring of its own that can be stopped
// and started again on the same bus and the same keyring files.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace qv::test {

class PrivateBus {
public:
    PrivateBus();

    // Starts gnome-keyring on this bus with a login collection unlocked by a
    // password, and waits until it stores items. Started again after
    // stop_keyring, it opens the same keyring files with the same password.
    bool start_keyring();
    void stop_keyring() { m_keyring.stop(); }

    // `secret-tool` on this bus, against this bus's keyring.
    ChildResult secret_tool(std::vector<std::string> args, std::optional<std::string> input = std::nullopt);

    const std::string& address() const { return m_address; }
    // The bus address and the keyring's HOME and runtime folders.
    const std::vector<std::pair<std::string, std::string>>& env() const { return m_env; }

private:
    TempFolder m_dir;
    std::string m_address;
    std::vector<std::pair<std::string, std::string>> m_env;
    // Declared after the folder so they stop before it is removed.
    BackgroundChild m_bus;
    BackgroundChild m_keyring;
};

}  // namespace qv::test
