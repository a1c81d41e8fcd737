// Placeholder until the posix_spawn runner lands.
#include "platform/process.h"

namespace qv::platform {
namespace {
class NoRunner final : public ProcessRunner {
public:
    Result<ProcessOutput> run(const ProcessSpec&) override { return make_error("process runner not built yet"); }
    Status spawn_detached(const ProcessSpec&) override { return make_error("process runner not built yet"); }
};
}  // namespace
std::unique_ptr<ProcessRunner> make_posix_process_runner() { return std::make_unique<NoRunner>(); }
}  // namespace qv::platform
