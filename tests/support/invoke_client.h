#pragma once

// Drives build/quorvend-invoke as a child process: writes request lines,
// closes its standard input and collects every output line as JSON.
//
//   auto run = qv::test::invoke_lines({R"({"id":1,"cmd":"get_app_config"})"});
//   const Json* answer = run.answer(1);   // {"id":1,"ok":{...}}
//
//   auto one = qv::test::invoke_one("shell_open", {{"path", "https://x.test/"}});
//   EXPECT_TRUE(one.ok) << one.error;
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace qv::test {

// Variables set for the driver on top of this process's environment.
using EnvOverrides = std::vector<std::pair<std::string, std::string>>;

struct InvokeOptions {
    EnvOverrides env;
    std::vector<std::string> unset_env;  // removed from the inherited environment
    std::optional<std::string> working_dir;
    // The driver to run; build/quorvend-invoke when not set (a copy placed in
    // another folder sees that folder as its executable's folder).
    std::optional<std::string> program;
    // The driver is killed when it has not ended by then (the run reports
    // timed_out and whatever it printed so far).
    std::chrono::milliseconds time_limit = std::chrono::seconds(120);
};

struct InvokeRun {
    int exit_code = -1;         // -1 when ended by a signal or not started
    bool timed_out = false;
    std::vector<core::Json> lines;  // every output line, parsed, in the order printed
    std::vector<std::string> raw_lines;
    std::vector<core::Json> events;  // the {"event":..,"payload":..} lines
    std::string standard_error;

    // The answer line ({"id":..,"ok":..} or {"id":..,"err":..}) for `id`, or
    // nullptr. Ids compare as JSON values.
    const core::Json* answer(const core::Json& id) const;
    // Index in `lines` of the answer for `id`, or -1.
    int position(const core::Json& id) const;
    // Everything the driver printed, for failure messages.
    std::string transcript() const;
};

// Runs the driver with these input lines (each written followed by "\n").
InvokeRun invoke_lines(const std::vector<std::string>& input_lines, const InvokeOptions& options = {});

// Runs the driver with these requests, each written as one compact JSON line.
InvokeRun invoke_requests(const std::vector<core::Json>& requests, const InvokeOptions& options = {});

// A request line object: {"id":id,"cmd":cmd,"args":args}.
core::Json request(const core::Json& id, const std::string& cmd, const core::Json& args = core::Json::object());

struct InvokeAnswer {
    bool ok = false;
    core::Json value;    // the success value when ok
    std::string error;   // the error text when not ok
};

// One command through the driver. When the driver gives no answer, ok is
// false and `error` says what happened (with its standard error).
InvokeAnswer invoke_one(const std::string& cmd, const core::Json& args = core::Json::object(),
                        const EnvOverrides& env = {});

}  // namespace qv::test
