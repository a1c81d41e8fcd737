#include "capture/python_runner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <optional>

#include "capture/browser_profiles.h"
#include "capture/script_output.h"
#include "core/path_guards.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/process.h"
#include "platform/unicode_case.h"
#include "platform/utf8.h"

namespace qv::capture {

namespace fs = std::filesystem;

namespace {

struct Interpreter {
    const char* program;
    std::vector<std::string> fixed_args;
};

const std::array<Interpreter, 3>& interpreters() {
    static const std::array<Interpreter, 3> kInterpreters = {{
        {"py", {"-3.11"}},
        {"python3.11", {}},
        {"python", {}},
    }};
    return kInterpreters;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += " ";
        out += parts[i];
    }
    return out;
}

// The resolved path of `script_path` when it names a regular file below the
// layout's capture scripts folder and not below its screenshots folder.
Result<fs::path> resolve_capture_script(const core::InstallLayout& layout, std::string_view script_path) {
    auto folder = platform::resolve(layout.functional);
    if (!folder)
        return make_error("Failed to find the capture scripts folder " + layout.functional.string() + ": " +
                          folder.error().text_with_code());
    // The system opens no path of PATH_MAX bytes or more; resolved one name
    // at a time, such a path would fail on another cause, or not at all.
    if (script_path.size() >= PATH_MAX)
        return make_error("Failed to find the script: " + platform::FileError{ENAMETOOLONG}.text_with_code());
    auto script = platform::resolve(fs::path(std::string(script_path)));
    if (!script)
        return make_error("Failed to find the script: " + script.error().text_with_code());
    const std::string refused = "Only the capture scripts in " + folder->string() + " can run";
    if (!platform::strictly_inside(*script, *folder))
        return make_error(refused + ": the script lies outside that folder");
    // The screenshots folder sits below the scripts in a build tree; what the
    // scripts write there is no script.
    if (const auto screenshots = platform::resolve(layout.screenshots);
        screenshots && platform::strictly_inside(*script, *screenshots))
        return make_error(refused + ": the script lies in the screenshots folder");
    const auto status = platform::status_of(*script, platform::Links::Followed);
    if (!status || status->kind != platform::FileKind::Regular)
        return make_error(refused + ": the script is not a regular file");
    return std::move(script).value();
}

}  // namespace

std::optional<std::string> script_folder_of(std::string_view script_path) {
    std::string path(script_path);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || path == "/")
        return std::nullopt;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();  // a bare file name: the empty folder
    std::string folder = path.substr(0, slash);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty())
        return std::string("/");
    return folder;
}

Result<std::string> launch_python_script(platform::ProcessRunner& runner, const platform::Environment& environment,
                                         const core::InstallLayout& layout, std::string_view script_path,
                                         const std::vector<std::string>& args) {
    QV_CHECK(core::validate_safe_path(script_path));
    if (!script_folder_of(script_path))
        return make_error("Failed to get script directory");
    // The interpreter gets the resolved path, and runs in its folder, so the
    // file checked is the file run even if a link on the way is swapped.
    QV_TRY(const fs::path script, resolve_capture_script(layout, script_path));
    const std::string script_text = script.string();
    const std::string folder = script.parent_path().string();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].find('\0') != std::string::npos)
            return make_error("Invalid argument " + std::to_string(i + 1) + ": contains null bytes");
    }

    std::vector<std::string> extra = args;
    // Any path whose lower-cased text holds "edge.py" counts as an Edge script.
    const bool edge = platform::unicode_lower(script_path).find("edge.py") != std::string::npos;

    std::vector<std::pair<std::string, std::string>> env = {{"PYTHONIOENCODING", "utf-8"}, {"PYTHONUTF8", "1"}};
    if (std::find(args.begin(), args.end(), "--user-data-dir") == args.end()) {
        const auto profile = edge ? get_edge_user_data_dir(environment) : get_chrome_user_data_dir(environment);
        if (profile && platform::is_valid_utf8(profile->string())) {
            const std::string profile_text = profile->string();
            extra.push_back("--user-data-dir");
            extra.push_back(profile_text);
            env.emplace_back(edge ? "EDGE_USER_DATA_DIR" : "CHROME_USER_DATA_DIR", profile_text);
            env.emplace_back("PLAYWRIGHT_USER_DATA_DIR", profile_text);
            env.emplace_back("BROWSER", edge ? "edge" : "chrome");
        }
    }

    std::string last_error;
    for (const Interpreter& interpreter : interpreters()) {
        platform::ProcessSpec launch;
        launch.program = interpreter.program;
        launch.args = interpreter.fixed_args;
        launch.args.push_back(script_text);
        launch.args.insert(launch.args.end(), extra.begin(), extra.end());
        launch.working_dir = folder;
        launch.env_overrides = env;

        // "{program} {fixed}": a blank stands between the two even when there
        // are no fixed arguments.
        const std::string label = std::string(interpreter.program) + " " + joined(interpreter.fixed_args);
        auto output = runner.run(launch);
        if (!output) {
            last_error = label + ": Failed to execute - " + output.error().message;
            continue;
        }
        const platform::ExitStatus& status = output->status;
        const std::string error_head = quoted_text(output->standard_error, output->standard_error_bytes);
        // A run the host had to end is not tried again under the next
        // interpreter: that would only wait out the ceiling once more.
        if (output->stopped_at_ceiling)
            return make_error("Failed to execute Python script. Last error: " + label + ": " +
                              ceiling_text(*output->stopped_at_ceiling) + ". " + error_head);
        if (!status.signaled && status.code == 0) {
            std::string answer = answer_text(output->standard_output, output->standard_output_bytes);
            const std::string errors = answer_text(output->standard_error, output->standard_error_bytes);
            if (!errors.empty())
                answer += "\n" + errors;
            return answer;
        }
        const int code = status.signaled ? -1 : status.code;
        last_error = label + ": Exit code " + std::to_string(code) + ". " + error_head;
    }
    return make_error("Failed to execute Python script. Last error: " + last_error +
                      "\n\nPlease ensure Python 3.11 is installed. On macOS, run: python3 --version or python3.11 "
                      "--version");
}

}  // namespace qv::capture
