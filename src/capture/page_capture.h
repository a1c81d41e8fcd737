#pragma once

// The two capture commands: check the address, run the browser's capture
// script under "python" in the functional folder and answer with everything
// the script printed on its standard output.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/install_layout.h"

namespace qv::platform {
class ProcessRunner;
struct ProcessSpec;
}  // namespace qv::platform

namespace qv::capture {

enum class Browser { Chrome, Edge };

struct CaptureRequest {
    std::string url;                    // passed to the script exactly as sent
    std::optional<std::int32_t> width;  // 1512 when absent
    std::optional<std::int32_t> length; // no --length argument when absent
};

inline constexpr std::int32_t kDefaultCaptureWidth = 1512;

// The child the capture runs: program "python", the script's full path and
// the fixed options, working folder functional/, PYTHONIOENCODING=utf-8 and
// QUORVEND_SCREENSHOTS_DIR naming the layout's screenshots folder.
platform::ProcessSpec capture_process_spec(Browser browser, const core::InstallLayout& paths,
                                           const CaptureRequest& request);

// The whole capture: validate_capture_url, run the script, wait for it (the
// scripts bound their own work; the runner ends one that outlives its
// ceiling), answer its standard output (at most the runner's bound of it,
// with a line saying so when it cut). A failure quotes only the start of
// each stream.
Result<std::string> capture_page(platform::ProcessRunner& runner, const core::InstallLayout& paths, Browser browser,
                                 const CaptureRequest& request);

// The same, locating the script from the running executable's path.
Result<std::string> capture_page(platform::ProcessRunner& runner, const platform::Environment& environment,
                                 Browser browser, const CaptureRequest& request);

}  // namespace qv::capture
