#pragma once

// Whether the machine has a GPU the web view could draw with: a DRM render
// node (renderD*) in `dri_folder`. Without one, GL in the web process is
// Mesa's software rasteriser (llvmpipe), which compiles its shaders with
// LLVM on the web process's painting threads: slower than drawing on the CPU
// directly, and a crash seen there (a SkiaGPUWorker thread in libLLVM).
#include <string>

namespace qv::app {

inline constexpr const char* kDriFolder = "/dev/dri";

bool has_gpu_render_node(const std::string& dri_folder = kDriFolder);

}  // namespace qv::app
