/*
 * Registers the capture commands, each with the list of argument names it takes, and adapts each
 * capture function's Result<std::string> to a Json result through as_json. The two capture
 * handlers share run_capture and differ only in the Browser they pass. The deletion and script
 * handlers read their arguments before the install layout is looked up.
 */
#include "capture/commands.h"

#include "capture/browser_profiles.h"
#include "capture/captured_file_deletion.h"
#include "capture/page_capture.h"
#include "capture/python_runner.h"
#include "core/command_adapters.h"
#include "core/install_layout.h"

namespace qv::capture {

using core::as_json;

namespace {

Result<core::Json> run_capture(Browser browser, const core::Context& context, const core::Args& args) {
    QV_TRY(std::string url, args.text("url"));
    QV_TRY(std::optional<std::int32_t> width, args.optional_int("width"));
    QV_TRY(std::optional<std::int32_t> length, args.optional_int("length"));
    // capture_page validates the URL before it looks up the layout, so a rejected address starts
    // no process.
    return as_json(capture_page(context.processes, context.environment, browser,
                                CaptureRequest{std::move(url), width, length}));
}

Result<core::Json> run_capture_with_chrome(const core::Context& context, const core::Args& args) {
    return run_capture(Browser::Chrome, context, args);
}

Result<core::Json> run_capture_with_edge(const core::Context& context, const core::Args& args) {
    return run_capture(Browser::Edge, context, args);
}

Result<core::Json> run_delete_local_file(const core::Context& context, const core::Args& args) {
    QV_TRY(const std::string file_path, args.text("filePath"));
    QV_TRY(const core::InstallLayout paths, core::install_layout(context.environment));
    // Only filePath comes from the caller; the confining screenshots folder comes from the install
    // layout.
    return as_json(delete_captured_file(paths.screenshots, file_path));
}

Result<core::Json> run_launch_python_playwright(const core::Context& context, const core::Args& args) {
    QV_TRY(const std::string script_path, args.text("scriptPath"));
    QV_TRY(const std::vector<std::string> script_args, args.text_array("args"));
    QV_TRY(const core::InstallLayout paths, core::install_layout(context.environment));
    // launch_python_script may append profile arguments of its own when args holds no
    // --user-data-dir.
    return as_json(launch_python_script(context.processes, context.environment, paths, script_path, script_args));
}

// Unlike the capture handlers, these two ignore their arguments and read only the environment.
Result<core::Json> run_get_effective_chrome_user_data_dir(const core::Context& context, const core::Args&) {
    return as_json(get_effective_chrome_user_data_dir(context.environment));
}

Result<core::Json> run_check_chrome_profile_access(const core::Context& context, const core::Args&) {
    return as_json(check_chrome_profile_access(context.environment));
}

}  // namespace

void register_commands(core::CommandTable& table) {
    // Every command here waits on child processes or the file system: all of
    // them run on the blocking pool, so long captures never hold quick work.
    table.add("capture_with_chrome", core::Pool::Blocking, {"url", "width", "length"}, run_capture_with_chrome);
    table.add("capture_with_edge", core::Pool::Blocking, {"url", "width", "length"}, run_capture_with_edge);
    table.add("delete_local_file", core::Pool::Blocking, {"filePath"}, run_delete_local_file);
    table.add("launch_python_playwright", core::Pool::Blocking, {"scriptPath", "args"}, run_launch_python_playwright);
    table.add("get_effective_chrome_user_data_dir", core::Pool::Blocking, {}, run_get_effective_chrome_user_data_dir);
    table.add("check_chrome_profile_access", core::Pool::Blocking, {}, run_check_chrome_profile_access);
}

}  // namespace qv::capture
