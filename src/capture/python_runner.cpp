#include "capture/python_runner.h"

#include <algorithm>
#include <array>
#include <optional>

#include "capture/browser_profiles.h"
#include "capture/lower_case.h"
#include "core/path_guards.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace qv::capture {

namespace {

struct Interpreter {
    const char* program;
    std::vector<std::string> fixed_args;
};

const std::array<Interpreter, 3>& interpreters() {
    static const std::array<Interpreter, 3> list = {{
        {"py", {"-3.11"}},
        {"python3.11", {}},
        {"python", {}},
    }};
    return list;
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
                                         std::string_view script_path, const std::vector<std::string>& args) {
    QV_CHECK(validate_safe_path(script_path));
    const std::optional<std::string> folder = script_folder_of(script_path);
    if (!folder)
        return make_error("Failed to get script directory");

    std::vector<std::string> extra = args;
    // Any path whose lower-cased text holds "edge.py" counts as an Edge script.
    const bool edge = lower_case(script_path).find("edge.py") != std::string::npos;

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
        launch.args.emplace_back(script_path);
        launch.args.insert(launch.args.end(), extra.begin(), extra.end());
        launch.working_dir = *folder;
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
        if (!status.signaled && status.code == 0) {
            std::string answer = platform::clean_utf8(output->standard_output);
            const std::string errors = platform::clean_utf8(output->standard_error);
            if (!errors.empty())
                answer += "\n" + errors;
            return answer;
        }
        const int code = status.signaled ? -1 : status.code;
        last_error = label + ": Exit code " + std::to_string(code) + ". " + platform::clean_utf8(output->standard_error);
    }
    return make_error("Failed to execute Python script. Last error: " + last_error +
                      "\n\nPlease ensure Python 3.11 is installed. On macOS, run: python3 --version or python3.11 "
                      "--version");
}

}  // namespace qv::capture
