#pragma once

// launch_python_playwright: runs a caller-named Python script with the
// caller's arguments, trying the interpreters "py -3.11", "python3.11" and
// "python" in turn, and hands the script the user's browser profile folder
// unless the caller chose one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qv::platform {
class Environment;
class ProcessRunner;
}  // namespace qv::platform

namespace qv::capture {

Result<std::string> launch_python_script(platform::ProcessRunner& runner, const platform::Environment& environment,
                                         std::string_view script_path, const std::vector<std::string>& args);

// The folder part of a path as written ("a/b.py" -> "a", "b.py" -> ""); none
// for the empty text or a root folder.
std::optional<std::string> script_folder_of(std::string_view script_path);

}  // namespace qv::capture
