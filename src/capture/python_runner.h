#pragma once

// launch_python_playwright: runs one of the app's own capture scripts, named
// by the caller, with the caller's arguments, trying the interpreters
// "py -3.11", "python3.11" and "python" in turn, and hands the script the
// user's browser profile folder unless the caller chose one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/install_layout.h"

namespace qv::platform {
class Environment;
class ProcessRunner;
}  // namespace qv::platform

namespace qv::capture {

// Only a script whose resolved path lies inside the layout's capture scripts
// folder (not in its screenshots folder) runs; the interpreter gets that
// resolved path and runs in its folder. An argument holding a NUL is refused.
// All of this is checked before any interpreter starts. Failures of the
// script check: "Failed to find the capture scripts folder {folder}:
// {error}", "Failed to find the script: {error}", "Only the capture scripts
// in {folder} can run: {why}".
Result<std::string> launch_python_script(platform::ProcessRunner& runner, const platform::Environment& environment,
                                         const core::InstallLayout& layout, std::string_view script_path,
                                         const std::vector<std::string>& args);

// The folder part of a path as written ("a/b.py" -> "a", "b.py" -> ""); none
// for the empty text or a root folder.
std::optional<std::string> script_folder_of(std::string_view script_path);

}  // namespace qv::capture
