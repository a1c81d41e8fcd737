#include "capture/page_capture.h"

#include "capture/capture_url_rule.h"
#include "capture/script_output.h"
#include "platform/process.h"

namespace qv::capture {

namespace {

struct BrowserConstants {
    const char* script_file;
    const char* launch_failure;  // followed by ": " and the system's description
    const char* script_failure;  // followed by "\nSTDOUT:\n", stdout, "\nSTDERR:\n", stderr
};

BrowserConstants constants_for(Browser browser) {
    if (browser == Browser::Edge)
        return {"launch_edge_webdriver.py", "Failed to launch Edge capture", "Edge capture failed:"};
    return {"launch_chrome_webdriver.py", "Failed to launch Chrome capture", "Chrome capture failed:"};
}

Result<std::string> run_capture_script(platform::ProcessRunner& runner, const core::InstallLayout& paths, Browser browser,
                                       const CaptureRequest& request) {
    const BrowserConstants constants = constants_for(browser);
    QV_TRY_CONTEXT(const platform::ProcessOutput output, runner.run(capture_process_spec(browser, paths, request)),
                   constants.launch_failure);
    const platform::ExitStatus& status = output.status;
    if (!status.signaled && status.code == 0 && !output.stopped_at_ceiling)
        return answer_text(output.standard_output, output.standard_output_bytes);
    // The streams are quoted by their start only: a script that printed a
    // gigabyte and failed must not come back as a gigabyte of error text.
    std::string failure = constants.script_failure;
    if (output.stopped_at_ceiling)
        failure += " " + ceiling_text(*output.stopped_at_ceiling);
    return make_error(failure + "\nSTDOUT:\n" + quoted_text(output.standard_output, output.standard_output_bytes) +
                      "\nSTDERR:\n" + quoted_text(output.standard_error, output.standard_error_bytes));
}

}  // namespace

platform::ProcessSpec capture_process_spec(Browser browser, const core::InstallLayout& paths,
                                           const CaptureRequest& request) {
    platform::ProcessSpec launch;
    launch.program = "python";
    launch.args = {
        (paths.functional / constants_for(browser).script_file).string(),
        "--url",
        request.url,
        "--headless",
        "--scroll",
        "--wait",
        "2",
        "--width",
        std::to_string(request.width.value_or(kDefaultCaptureWidth)),
    };
    if (request.length) {
        launch.args.push_back("--length");
        launch.args.push_back(std::to_string(*request.length));
    }
    launch.working_dir = paths.functional.string();
    // The folder the script writes into: beside the scripts in a build tree,
    // the user's cache folder in an installed one (its scripts' folder
    // belongs to the system).
    launch.env_overrides = {{"PYTHONIOENCODING", "utf-8"}, {"QUORVEND_SCREENSHOTS_DIR", paths.screenshots.string()}};
    return launch;
}

Result<std::string> capture_page(platform::ProcessRunner& runner, const core::InstallLayout& paths, Browser browser,
                                 const CaptureRequest& request) {
    QV_CHECK(validate_capture_url(request.url));
    return run_capture_script(runner, paths, browser, request);
}

Result<std::string> capture_page(platform::ProcessRunner& runner, const platform::Environment& environment,
                                 Browser browser, const CaptureRequest& request) {
    // The address is checked before the executable path is looked up.
    QV_CHECK(validate_capture_url(request.url));
    QV_TRY(const core::InstallLayout paths, core::install_layout(environment));
    return run_capture_script(runner, paths, browser, request);
}

}  // namespace qv::capture
