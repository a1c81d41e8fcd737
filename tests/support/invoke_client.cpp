/*
 * Runs quorvend-invoke once per call with every request line written up front, then turns its
 * captured standard output into an InvokeRun. invoke_one builds on invoke_requests, which builds
 * on invoke_lines, so each helper ends in a single run_child call. Answers are found afterwards by
 * scanning the parsed lines for a matching id that carries ok or err.
 */
#include "support/invoke_client.h"

#include "support/child_process.h"
#include "support/test_env.h"

namespace qv::test {

namespace {

// Splits on '\n' only, and a last line without a newline still counts. Empty lines, such as the
// middle one in "a\n\nb", go into no list, so raw_lines and lines stay the same length with
// matching indexes.
void split_lines(const std::string& text, InvokeRun& run) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        run.raw_lines.push_back(line);
        core::Json parsed;
        try {
            parsed = core::Json::parse(line);
        } catch (const core::Json::exception&) {
            // A non-JSON line becomes a JSON string, which position() then skips because it is not
            // an object.
            parsed = core::Json(line);  // kept as text so a test can show it
        }
        if (parsed.is_object() && parsed.contains("event"))
            run.events.push_back(parsed);
        run.lines.push_back(std::move(parsed));
    }
}

}  // namespace

const core::Json* InvokeRun::answer(const core::Json& id) const {
    const int index = position(id);
    return index < 0 ? nullptr : &lines[static_cast<std::size_t>(index)];
}

// The first match wins, so a repeated id yields its earliest answer. A line with the same id but
// neither ok nor err, such as an event, is passed over.
int InvokeRun::position(const core::Json& id) const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const core::Json& line = lines[i];
        if (line.is_object() && line.contains("id") && line.at("id") == id &&
            (line.contains("ok") || line.contains("err")))
            return static_cast<int>(i);
    }
    return -1;
}

std::string InvokeRun::transcript() const {
    std::string out = "exit code " + std::to_string(exit_code) + (timed_out ? " (timed out)" : "") + "\nstdout:\n";
    for (const auto& line : raw_lines)
        out += line + "\n";
    out += "stderr:\n" + standard_error;
    return out;
}

InvokeRun invoke_lines(const std::vector<std::string>& input_lines, const InvokeOptions& options) {
    ChildOptions child;
    child.env = options.env;
    child.unset_env = options.unset_env;
    child.working_dir = options.working_dir;
    child.time_limit = options.time_limit;
    std::string input;
    for (const auto& line : input_lines)
        input += line + "\n";
    child.stdin_text = std::move(input);

    // With no program set, the driver in the build folder runs.
    const ChildResult result = run_child({options.program.value_or(build_dir() + "/quorvend-invoke")}, child);
    InvokeRun run;
    run.exit_code = result.exit_code;
    run.timed_out = result.timed_out;
    // The prefix marks a driver that never started, so transcript() does not make it look like the
    // driver's own output.
    run.standard_error = result.started ? result.standard_error : "cannot start quorvend-invoke: " + result.standard_error;
    split_lines(result.standard_output, run);
    return run;
}

core::Json request(const core::Json& id, const std::string& cmd, const core::Json& args) {
    core::Json line = core::Json::object();
    line["id"] = id;
    line["cmd"] = cmd;
    line["args"] = args;
    return line;
}

InvokeRun invoke_requests(const std::vector<core::Json>& requests, const InvokeOptions& options) {
    std::vector<std::string> lines;
    lines.reserve(requests.size());
    for (const auto& item : requests)
        lines.push_back(core::to_json_text(item));
    return invoke_lines(lines, options);
}

InvokeAnswer invoke_one(const std::string& cmd, const core::Json& args, const EnvOverrides& env) {
    InvokeOptions options;
    options.env = env;
    // The id is always 1 because this run carries only this one request, and answer(1) looks it
    // up.
    const InvokeRun run = invoke_requests({request(1, cmd, args)}, options);
    InvokeAnswer answer;
    const core::Json* line = run.answer(1);
    if (line == nullptr) {
        answer.error = "no answer from quorvend-invoke\n" + run.transcript();
        return answer;
    }
    if (line->contains("ok")) {
        answer.ok = true;
        answer.value = line->at("ok");
    } else {
        // A non-string err, such as an object, is kept as its JSON dump so the message still
        // reaches the test.
        answer.error = line->at("err").is_string() ? line->at("err").get<std::string>() : line->at("err").dump();
    }
    return answer;
}

}  // namespace qv::test
