/*
 * Binds the capture subsystem's command names to handlers that read their arguments, call the
 * capture, deletion, script and profile functions, and wrap each successful text in Json. Chrome
 * and Edge share run_capture, told apart only by the Browser bound in register_commands' lambdas.
 * The deletion and script handlers read their arguments before they look up the install layout.
 */
#include "capture/capture_commands.h"

#include "capture/browser_profiles.h"
#include "capture/captured_file_deletion.h"
#include "capture/page_capture.h"
#include "capture/python_runner.h"
#include "core/install_layout.h"

namespace qv::capture {

namespace {

Result<Json> run_capture(Browser browser, const Context& context, const Args& args) {
    QV_TRY(std::string url, args.text("url"));
    QV_TRY(std::optional<std::int32_t> width, args.optional_int("width"));
    QV_TRY(std::optional<std::int32_t> length, args.optional_int("length"));
    // Width and length stay optional here; capture_page supplies the default width and leaves out
    // --length when length is absent.
    QV_TRY(std::string output, capture_page(context.processes, context.environment, browser,
                                            CaptureRequest{std::move(url), width, length}));
    return Json(std::move(output));
}

Result<Json> delete_local_file(const Context& context, const Args& args) {
    QV_TRY(const std::string file_path, args.text("filePath"));
    QV_TRY(const core::InstallLayout paths, core::install_layout(context.environment));
    // The folder the deletion is confined to comes from the install layout, never from the
    // arguments; only filePath comes from the caller.
    QV_TRY(std::string answer, delete_captured_file(paths.screenshots, file_path));
    return Json(std::move(answer));
}

Result<Json> launch_python_playwright(const Context& context, const Args& args) {
    QV_TRY(const std::string script_path, args.text("scriptPath"));
    // The script's arguments arrive as one text array and are passed on in order after the script
    // path.
    QV_TRY(const std::vector<std::string> script_args, args.text_array("args"));
    QV_TRY(const core::InstallLayout paths, core::install_layout(context.environment));
    QV_TRY(std::string output,
           launch_python_script(context.processes, context.environment, paths, script_path, script_args));
    return Json(std::move(output));
}

// The argument list is ignored; the answer comes from the environment alone.
Result<Json> effective_chrome_user_data_dir(const Context& context, const Args&) {
    QV_TRY(std::string folder, get_effective_chrome_user_data_dir(context.environment));
    return Json(std::move(folder));
}

Result<Json> chrome_profile_access(const Context& context, const Args&) {
    QV_TRY(std::string report, check_chrome_profile_access(context.environment));
    return Json(std::move(report));
}

}  // namespace

void register_commands(CommandTable& table) {
    // Every command here waits on child processes or the file system: all of
    // them run on the blocking pool, so long captures never hold quick work.
    table.add("capture_with_chrome", Pool::Blocking,
              [](const Context& context, const Args& args) { return run_capture(Browser::Chrome, context, args); });
    table.add("capture_with_edge", Pool::Blocking,
              [](const Context& context, const Args& args) { return run_capture(Browser::Edge, context, args); });
    table.add("delete_local_file", Pool::Blocking, delete_local_file);
    table.add("launch_python_playwright", Pool::Blocking, launch_python_playwright);
    table.add("get_effective_chrome_user_data_dir", Pool::Blocking, effective_chrome_user_data_dir);
    table.add("check_chrome_profile_access", Pool::Blocking, chrome_profile_access);
}

}  // namespace qv::capture
