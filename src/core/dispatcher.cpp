/*
 * Keeps the command table and runs its entries. A dispatched call is looked up by its exact name
 * and posted to the runtime pool the entry names. The task restores the entry's declared byte
 * arrays in a JSON payload, builds Args with the entry's declared keys and runs the body. It then
 * turns the result into a Reply: a binary value stays bytes, any other value becomes compact JSON
 * text, and errors and caught exceptions become error text with signatures redacted. run_now takes
 * the same path on the calling thread.
 */
#include "core/dispatcher.h"

#include <exception>

#include "core/json_reader.h"
#include "core/signature_redaction.h"
#include "platform/text_head.h"

namespace qv::core {

// The position comes from field_position over the record's own field table, so it follows the
// order in which an array-form record lists its fields.
BytesArgument BytesArgument::record_field(std::string key, std::span<const FieldSpec> fields, std::string_view field) {
    return BytesArgument{std::move(key), std::string(field), field_position(fields, field)};
}

void CommandTable::add(std::string name, Pool pool, std::vector<std::string> keys, CommandFn run,
                       std::vector<BytesArgument> bytes) {
    // A second add under the same name replaces the earlier entry.
    m_entries[std::move(name)] = CommandEntry{pool, std::move(keys), std::move(run), std::move(bytes)};
}

const CommandEntry* CommandTable::find(std::string_view name) const {
    const auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : &it->second;
}

// Names come out in the map's sorted order, not in the order they were added.
std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, entry] : m_entries)
        out.push_back(name);
    return out;
}

void write_value_text(const Reply& reply, std::string& block, const TextSink& sink) {
    // Byte replies go through write_byte_array_text, which uses `block` as scratch space; text
    // replies reach the sink in one call.
    if (reply.bytes)
        write_byte_array_text(*reply.bytes, block, sink);
    else
        sink(reply.text);
}

std::string command_not_found_text(std::string_view name) {
    // The name is quoted through platform::short_head, not as it arrived.
    return "Command " + platform::short_head(name) + " not found";
}

namespace {

// The values of the payload at the places where the command reads bytes.
std::vector<const Json*> byte_places(const Json& payload, const std::vector<BytesArgument>& arguments) {
    std::vector<const Json*> places;
    // A payload that is not an object has no keys, so nothing is restored as bytes.
    if (!payload.is_object())
        return places;
    for (const auto& argument : arguments) {
        const auto value = payload.find(argument.key);
        if (value == payload.end())
            continue;
        // An empty field means the argument itself holds the bytes; otherwise the record is
        // matched as an object by field name or as an array by position, and an index past the end
        // is skipped.
        if (argument.field.empty()) {
            places.push_back(&*value);
        } else if (value->is_object()) {
            if (const auto field = value->find(argument.field); field != value->end())
                places.push_back(&*field);
        } else if (value->is_array() && argument.position < value->size()) {
            places.push_back(&(*value)[argument.position]);
        }
    }
    return places;
}

// The one catch-all of a task: nothing escapes a command as an exception.
Reply run_command(const CommandEntry& entry, const Context& context, const std::string& name, Payload payload) {
    try {
        if (auto* json = std::get_if<Json>(&payload))
            restore_byte_arrays(*json, byte_places(*json, entry.bytes));
        const Args args(name, std::move(payload), &entry.keys);
        auto result = entry.run(context, args);
        if (!result)
            return Reply{false, std::move(result).error().message};
        // The binary buffer is moved out of the Json, so the reply carries bytes and its text
        // stays empty.
        if (result.value().is_binary())
            return Reply(std::move(static_cast<std::vector<std::uint8_t>&>(result.value().get_binary())));
        return Reply{true, to_json_text(result.value())};
    } catch (const std::exception& error) {
        // Exceptions become failed replies that name the command, so the responder still gets an
        // answer.
        return Reply{false, "Internal error in command " + name + ": " + error.what()};
    } catch (...) {
        return Reply{false, "Internal error in command " + name};
    }
}

// Every error text passes here on its way to the page (which shows and logs
// it): one that quotes a server's answer may quote the request's SAS, so
// signatures are redacted here, once for all commands.
Reply run_entry(const CommandEntry& entry, const Context& context, const std::string& name, Payload payload) {
    Reply reply = run_command(entry, context, name, std::move(payload));
    // Only error texts are redacted; success text passes unchanged.
    if (!reply.ok)
        reply.text = redact_signatures(std::move(reply.text));
    return reply;
}

}  // namespace

Dispatcher::Dispatcher(const CommandTable& table, const Context& context, Runtime& runtime)
    : m_table(table), m_context(context), m_runtime(runtime) {}

bool Dispatcher::dispatch_command(std::string name, Payload payload, Responder responder) {
    const CommandEntry* entry = m_table.find(name);
    // For an unknown name nothing is posted and the responder is never called; the caller must
    // reject the call itself.
    if (entry == nullptr)
        return false;
    // The task keeps `this` and the entry pointer, so the dispatcher, its context and the table
    // must outlive every posted task. The payload and the responder are moved into the task.
    m_runtime.post(entry->pool, [entry, this, name = std::move(name), payload = std::move(payload),
                                 responder = std::move(responder)]() mutable {
        responder(run_entry(*entry, m_context, name, std::move(payload)));
    });
    return true;
}

Reply Dispatcher::run_now(const std::string& name, Payload payload) const {
    const CommandEntry* entry = m_table.find(name);
    // run_now answers an unknown name itself, using the same text the bridge uses.
    if (entry == nullptr)
        return Reply{false, command_not_found_text(name)};
    return run_entry(*entry, m_context, name, std::move(payload));
}

}  // namespace qv::core
