/*
 * Every typed reader asks required or optional for the raw value, and both first run undeclared
 * and refuse a bytes payload; only then is the JSON type checked. Failures go through invalid, so
 * they name the key and the command, except an undeclared key, which is an internal error.
 * required hands out a mutable pointer into the mutable payload so that bytes can move data out of
 * it.
 */
#include "core/args.h"

#include <limits>

#include "core/strict_record.h"

namespace qv::core {

Args::Args(std::string command, Payload payload, const std::vector<std::string>* declared)
    : m_command(std::move(command)), m_payload(std::move(payload)), m_declared(declared) {}

// A null list turns the check off; otherwise the key must equal one declared name exactly.
std::optional<Error> Args::undeclared(std::string_view key) const {
    if (m_declared == nullptr)
        return std::nullopt;
    for (const auto& name : *m_declared)
        if (name == key)
            return std::nullopt;
    return make_error("Internal error in command " + m_command + ": it reads the undeclared argument " +
                      std::string(key));
}

Error Args::invalid(std::string_view key, std::string_view reason) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + m_command + "`: " +
                      std::string(reason));
}

Result<Json*> Args::required(std::string_view key) const {
    if (auto error = undeclared(key))
        return std::move(*error);
    if (std::holds_alternative<std::vector<std::uint8_t>>(m_payload))
        return invalid(key, "command " + m_command + " expected a value for key " + std::string(key) +
                                " but the IPC call used a bytes payload");
    auto& object = std::get<Json>(m_payload);
    // A payload that is not an object has no keys, so it gets the missing-key error.
    if (object.is_object()) {
        const auto it = object.find(std::string(key));
        if (it != object.end())
            return &*it;
    }
    return invalid(key, "command " + m_command + " missing required key " + std::string(key));
}

Result<const Json*> Args::optional(std::string_view key) const {
    if (auto error = undeclared(key))
        return std::move(*error);
    if (std::holds_alternative<std::vector<std::uint8_t>>(m_payload))
        return invalid(key, "command " + m_command + " expected a value for key " + std::string(key) +
                                " but the IPC call used a bytes payload");
    const auto& object = std::get<Json>(m_payload);
    // Unlike required, a non-object payload reads as absent, not as an error.
    if (!object.is_object())
        return static_cast<const Json*>(nullptr);
    const auto it = object.find(std::string(key));
    // A key given as null counts as absent, the same as a key left out.
    if (it == object.end() || it->is_null())
        return static_cast<const Json*>(nullptr);
    return &*it;
}

Result<std::string> Args::text(std::string_view key) const {
    QV_TRY(const Json* value, required(key));
    if (!value->is_string())
        return invalid(key, invalid_type_reason(*value, "a string"));
    return value->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
    QV_TRY(const Json* value, optional(key));
    if (value == nullptr)
        return std::optional<std::string>();
    if (!value->is_string())
        return invalid(key, invalid_type_reason(*value, "a string"));
    return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<std::int32_t>> Args::optional_int(std::string_view key) const {
    QV_TRY(const Json* value, optional(key));
    if (value == nullptr)
        return std::optional<std::int32_t>();
    // Floats are not integers here, so 1.5 gets the i32 type reason.
    if (value->is_number_integer()) {
        // Unsigned values are compared as uint64 so that very large ones are not read as negative;
        // signed ones must lie within the int32 bounds, so 2147483648 and -2147483649 both fail
        // with the i32 value message.
        const bool fits = value->is_number_unsigned()
                              ? value->get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                              : value->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                    value->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
        if (!fits)
            return invalid(key, "invalid value: integer `" + value->dump() + "`, expected i32");
        // After the range check, reading through int64 gives the same value for unsigned inputs
        // too.
        return std::optional<std::int32_t>(static_cast<std::int32_t>(value->get<std::int64_t>()));
    }
    return invalid(key, invalid_type_reason(*value, "i32"));
}

Result<std::vector<std::string>> Args::text_array(std::string_view key) const {
    QV_TRY(const Json* value, required(key));
    if (!value->is_array())
        return invalid(key, invalid_type_reason(*value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value->size());
    // The first element that is not a string fails the whole argument, and the elements gathered
    // before it are dropped.
    for (const auto& item : *value) {
        if (!item.is_string())
            return invalid(key, invalid_type_reason(item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<std::vector<std::uint8_t>> Args::bytes(std::string_view key) const {
    // The mutable value goes to read_bytes so that the bytes can be moved out of the payload, not
    // copied.
    QV_TRY(Json* value, required(key));
    auto bytes = read_bytes(*value);
    if (!bytes)
        return invalid(key, bytes.error().message);
    return std::move(bytes).value();
}

Result<TextPairs> Args::text_object(std::string_view key) const {
    QV_TRY(const Json* value, required(key));
    if (!value->is_object())
        return invalid(key, invalid_type_reason(*value, "a map"));
    TextPairs out;
    // Pairs keep the object's iteration order; the first value that is not a string fails the
    // whole argument.
    for (auto it = value->begin(); it != value->end(); ++it) {
        if (!it.value().is_string())
            return invalid(key, invalid_type_reason(it.value(), "a string"));
        out.emplace_back(it.key(), it.value().get<std::string>());
    }
    return out;
}

}  // namespace qv::core
