#pragma once

// The browsers' default profile folders and the two profile queries.
// On Linux Chrome keeps its profiles in ~/.config/google-chrome and Edge in
// ~/.config/microsoft-edge.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace qv::platform {
class Environment;
}

namespace qv::capture {

// HOME joined with the browser's folder, when HOME is set as valid text and
// the folder's entry can be read (links followed); otherwise nothing.
std::optional<std::filesystem::path> get_chrome_user_data_dir(const platform::Environment& environment);
std::optional<std::filesystem::path> get_edge_user_data_dir(const platform::Environment& environment);

// CHROME_USER_DATA_DIR as set (no existence test), else the default Chrome
// folder, else "Chrome user-data-dir could not be determined".
Result<std::string> get_effective_chrome_user_data_dir(const platform::Environment& environment);

// A report of the default Chrome folder and the profiles in it.
Result<std::string> check_chrome_profile_access(const platform::Environment& environment);

// A text in quoted form: between double quotes, with a backslash before every
// double quote and backslash and control characters as backslash escapes.
std::string debug_quoted(std::string_view text);

}  // namespace qv::capture
