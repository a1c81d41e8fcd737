#include "core/json_reader.h"

#include <optional>
#include <set>
#include <utility>

#include "platform/text_head.h"

namespace qv::core {

namespace {

// The JSON reader's exception text without its "[json.exception.…] " tag.
std::string without_tag(std::string what) {
    const auto tag_end = what.find("] ");
    if (tag_end != std::string::npos)
        what.erase(0, tag_end + 2);
    return what;
}

// The reader's text, quoting only a short head of the token it stopped at
// ("last read: '…'", "number overflow parsing '…'"): the token can be a
// megabyte of input.
std::string reader_text(const std::string& what, const std::string& token) {
    std::string text = without_tag(what);
    const platform::TextHead cut = platform::text_head(token);
    if (cut.rest.empty())
        return text;
    const auto quoted = text.find("'" + token + "'");
    if (quoted == std::string::npos)
        return text;
    return text.substr(0, quoted + 1) + std::string(cut.head) + "'" + cut.rest + text.substr(quoted + token.size() + 2);
}

// Builds the value from the reader's events, as the library's own builder
// does (the last of two equal keys wins, in the first one's place), but
// stops at the depth limit and reports failures instead of throwing.
class ValueBuilder {
public:

    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(Json(value)); }
    bool string(string_t& value) { return add(Json(std::move(value))); }
    bool binary(binary_t& value) { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        if (m_open.size() == 1 && !m_top_level_keys.insert(name).second)
            m_duplicates.insert(name);
        m_member = &(*m_open.back())[std::move(name)];
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string& token, const Exception& error) {
        m_failure = JsonReadFailure{JsonReadFailure::Kind::Syntax, reader_text(error.what(), token)};
        return false;
    }

    const std::optional<JsonReadFailure>& failure() const { return m_failure; }

    JsonRead take() {
        return JsonRead{std::move(m_root), std::vector<std::string>(m_duplicates.begin(), m_duplicates.end())};
    }

private:
    // Places a finished value where the text put it; returns where it is.
    Json* place(Json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    bool add(Json value) {
        place(std::move(value));
        return true;
    }

    // True when one more level is one too many (the failure is then set).
    bool too_deep() {
        if (m_open.size() < kMaxJsonDepth)
            return false;
        m_failure = JsonReadFailure{JsonReadFailure::Kind::TooDeep,
                                    "the JSON text nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
        return true;
    }

    bool open(Json container) {
        if (too_deep())
            return false;
        m_open.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        m_open.pop_back();
        return true;
    }

    Json m_root;
    std::vector<Json*> m_open;
    Json* m_member = nullptr;
    std::set<std::string> m_top_level_keys;
    std::set<std::string> m_duplicates;
    std::optional<JsonReadFailure> m_failure;
};

Result<JsonRead, JsonReadFailure> parse_with(std::string_view text, ValueBuilder& builder) {
    const bool read = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
    if (!read || builder.failure())
        return builder.failure().value_or(JsonReadFailure{JsonReadFailure::Kind::Syntax, "not JSON text"});
    return builder.take();
}

}  // namespace

Result<JsonRead, JsonReadFailure> read_json(std::string_view text) {
    ValueBuilder builder;
    return parse_with(text, builder);
}

Result<JsonRead> parse_json_strict(std::string_view text) {
    auto read = read_json(text);
    if (!read)
        return make_error(std::move(read).error().message);
    return std::move(read).value();
}

}  // namespace qv::core
