#pragma once

// The page reaches the host only through named commands. The dispatcher
// matches the name exactly, starts the command as a detached task on the
// runtime and answers once, with compact JSON text or a bare error text.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "core/args.h"
#include "core/context.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/strict_record.h"

namespace qv::core {

// A command body: reads its arguments, then runs.
using CommandFn = std::function<Result<Json>(const Context&, const Args&)>;

// A typed command's result as a command body's answer: the error as it is,
// the value as JSON (bytes as a binary value, which is written as the array
// of its numbers).
template <typename T>
Result<Json> as_json(Result<T> result) {
    if (!result)
        return std::move(result).error();
    if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>)
        return Json::binary(std::move(result).value());
    else
        return Json(std::move(result).value());
}

// Where a command reads a byte sequence: the argument `key` itself, or, when
// `field` is set, that field of the record under `key` (the element at
// `position` when the record comes as an array of its fields).
struct BytesArgument {
    std::string key;
    std::string field = {};
    std::size_t position = 0;

    // The bytes field `field` of the record under `key`, placed as the
    // record's own field table places it.
    static BytesArgument record_field(std::string key, std::span<const FieldSpec> fields, std::string_view field);
};

struct CommandEntry {
    Pool pool = Pool::Blocking;
    // The top-level argument keys the command reads, all of them: the page's
    // client is checked against these, and a command that reads a key it
    // does not declare fails instead of answering.
    std::vector<std::string> keys;
    CommandFn run;
    // The call's byte arrays arrive read as bytes (read_call_json); only
    // these places keep them so, every other one is a JSON array again.
    std::vector<BytesArgument> bytes;
};

class CommandTable {
public:
    void add(std::string name, Pool pool, std::vector<std::string> keys, CommandFn run,
             std::vector<BytesArgument> bytes = {});
    const CommandEntry* find(std::string_view name) const;
    std::size_t size() const { return m_entries.size(); }
    std::vector<std::string> names() const;

private:
    std::map<std::string, CommandEntry, std::less<>> m_entries;
};

// The one answer of a call: the success value as compact JSON text, or the
// error text itself. A success value that is a byte sequence stays bytes
// (`text` is then empty) until it is written: the driver writes it out a
// block at a time (write_value_text), the bridge as one text.
struct Reply {
    Reply() = default;
    Reply(bool succeeded, std::string answer_text) : ok(succeeded), text(std::move(answer_text)) {}
    explicit Reply(std::vector<std::uint8_t> value) : ok(true), bytes(std::move(value)) {}

    bool ok = false;
    std::string text;
    std::optional<std::vector<std::uint8_t>> bytes;
};

// Writes a success reply's value as compact JSON text to `sink`: `text`, or
// the bytes as "[137,80,…]" a block at a time, formatted into `block`.
void write_value_text(const Reply& reply, std::string& block, const TextSink& sink);
using Responder = std::function<void(Reply)>;

// Hands a call to its command: true when the name was a command and its
// task owns the responder; false when no such command exists (nothing was
// started, the caller rejects the call).
using CommandHandler = std::function<bool(std::string name, Payload payload, Responder responder)>;

// "Command " + name + " not found": the bridge's rejection for a name the
// dispatcher did not take.
std::string command_not_found_text(std::string_view name);

class Dispatcher {
public:
    Dispatcher(const CommandTable& table, const Context& context, Runtime& runtime);

    // True when the name is a command: the task is started and owns the
    // responder. False: nothing started; the caller rejects the call.
    bool dispatch_command(std::string name, Payload payload, Responder responder);

    // Runs a command in the calling thread (for tests and tools).
    Reply run_now(const std::string& name, Payload payload) const;

private:
    const CommandTable& m_table;
    const Context& m_context;
    Runtime& m_runtime;
};

}  // namespace qv::core
