#include "core/json_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/text_head.h"
#include "platform/utf8.h"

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

// What was taken out of a text before the JSON reader sees it, each in its
// place emptied ("" or []), so that the reader's token per character never
// touches it: long strings, read in one pass, and (for a call's text) arrays
// of plain integers 0-255, read straight into bytes.
struct LiftedText {
    std::string text;
    // Where each lifted value was: its ordinal among the text's string
    // values (keys not counted), or among its arrays, from 0.
    std::vector<std::size_t> string_ordinals;
    std::vector<std::string> strings;
    std::vector<std::size_t> array_ordinals;
    std::vector<std::vector<std::uint8_t>> arrays;
    // For each array, the index of the run of the call's text it begins
    // with (its bytes then hold only what followed the run), or kNoRun.
    std::vector<std::size_t> array_runs;
};

constexpr std::size_t kNoRun = static_cast<std::size_t>(-1);

// Builds the value from the reader's events, as the library's own builder
// does (the last of two equal keys wins, in the first one's place), but
// stops at the depth limit and reports failures instead of throwing. An
// object's members are gathered apart and moved into it once it closes: the
// library's object, a vector of pairs with constant keys, copies every
// member before a new one each time it grows.
class ValueBuilder {
public:
    explicit ValueBuilder(LiftedText* lifted = nullptr) : m_lifted(lifted) {}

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
    bool string(string_t& value) {
        const std::size_t ordinal = m_strings++;
        if (m_lifted != nullptr && m_next_string < m_lifted->string_ordinals.size() &&
            m_lifted->string_ordinals[m_next_string] == ordinal)
            return add(Json(std::move(m_lifted->strings[m_next_string++])));
        return add(Json(std::move(value)));
    }
    bool binary(binary_t& value) { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object(), true); }
    bool start_array(std::size_t) {
        const std::size_t ordinal = m_arrays++;
        if (m_lifted != nullptr && m_next_array < m_lifted->array_ordinals.size() &&
            m_lifted->array_ordinals[m_next_array] == ordinal && !too_deep()) {
            // An array that begins with a run is marked with the run's index
            // as its subtype until the run's bytes are put in front.
            const std::size_t run = m_lifted->array_runs[m_next_array];
            std::vector<std::uint8_t>& bytes = m_lifted->arrays[m_next_array++];
            place(run == kNoRun ? Json::binary(std::move(bytes)) : Json::binary(std::move(bytes), run));
            m_in_lifted = true;
            return true;
        }
        return open(Json::array(), false);
    }
    bool end_object() {
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        auto& object = frame.value->get_ref<Json::object_t&>();
        object.reserve(frame.members.size());
        for (auto& [name, member] : frame.members)
            object.emplace_back(std::move(name), std::move(member));
        return true;
    }
    bool end_array() {
        if (m_in_lifted) {
            m_in_lifted = false;
            return true;
        }
        m_frames.pop_back();
        return true;
    }

    bool key(string_t& name) {
        if (m_frames.size() == 1 && !m_top_level_keys.insert(name).second)
            m_duplicates.insert(name);
        Frame& frame = m_frames.back();
        if (const auto found = frame.find(name)) {
            m_member = &frame.members[*found].second;
            return true;
        }
        frame.add(std::move(name));
        m_member = &frame.members.back().second;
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
    // An open container: where it stands, and for an object the members
    // gathered so far (their keys not constant, so they move as they grow).
    struct Frame {
        // An object this large finds a repeated key through an index.
        static constexpr std::size_t kIndexedFrom = 16;

        Json* value = nullptr;
        bool object = false;
        std::vector<std::pair<std::string, Json>> members;
        std::unordered_map<std::string, std::size_t> index;

        std::optional<std::size_t> find(const std::string& name) const {
            if (members.size() < kIndexedFrom) {
                for (std::size_t i = 0; i < members.size(); ++i)
                    if (members[i].first == name)
                        return i;
                return std::nullopt;
            }
            const auto found = index.find(name);
            return found == index.end() ? std::nullopt : std::optional<std::size_t>(found->second);
        }
        void add(std::string name) {
            members.emplace_back(std::move(name), Json());
            if (members.size() == kIndexedFrom) {
                for (std::size_t i = 0; i < members.size(); ++i)
                    index.emplace(members[i].first, i);
            } else if (members.size() > kIndexedFrom) {
                index.emplace(members.back().first, members.size() - 1);
            }
        }
    };

    // Child frames point into their parents' members, which must move, not
    // be copied, when the frames grow.
    static_assert(std::is_nothrow_move_constructible_v<Frame>);

    // Places a finished value where the text put it; returns where it is.
    Json* place(Json value) {
        if (m_frames.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Frame& parent = m_frames.back();
        if (!parent.object) {
            parent.value->push_back(std::move(value));
            return &parent.value->back();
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
        if (m_frames.size() < kMaxJsonDepth)
            return false;
        m_failure = JsonReadFailure{JsonReadFailure::Kind::TooDeep,
                                    "the JSON text nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
        return true;
    }

    bool open(Json container, bool object) {
        if (too_deep())
            return false;
        Json* placed = place(std::move(container));
        m_frames.push_back(Frame{placed, object, {}, {}});
        return true;
    }

    LiftedText* m_lifted;
    std::size_t m_next_string = 0;
    std::size_t m_strings = 0;
    std::size_t m_next_array = 0;
    std::size_t m_arrays = 0;
    bool m_in_lifted = false;
    Json m_root;
    std::vector<Frame> m_frames;
    Json* m_member = nullptr;
    std::set<std::string> m_top_level_keys;
    std::set<std::string> m_duplicates;
    std::optional<JsonReadFailure> m_failure;
};

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The end (after the closing quote) of the string whose opening quote is
// at `at`; a quote counts when an even number of backslashes precede it.
std::size_t string_end(std::string_view text, std::size_t at) {
    for (std::size_t from = at + 1;;) {
        const std::size_t quote = text.find('"', from);
        if (quote == std::string_view::npos)
            return text.size();
        std::size_t slashes = 0;
        while (quote - slashes > at + 1 && text[quote - 1 - slashes] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return quote + 1;
        from = quote + 1;
    }
}

// The end of the value that starts at `at` in valid JSON text.
std::size_t value_end(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return text.size();
    const char first = text[at];
    if (first == '"')
        return string_end(text, at);
    if (first != '[' && first != '{') {
        std::size_t p = at;
        while (p < text.size() && text[p] != ',' && text[p] != '}' && text[p] != ']' && !is_json_space(text[p]))
            ++p;
        return p;
    }
    // Only quotes and brackets matter inside a container; everything else
    // (a long array of numbers, for one) is passed over in a tight loop.
    static constexpr auto kMarks = [] {
        std::array<bool, 256> marks{};
        for (const unsigned char c : {'"', '[', ']', '{', '}'})
            marks[c] = true;
        return marks;
    }();
    std::size_t depth = 0;
    for (std::size_t p = at; p < text.size();) {
        while (p < text.size() && !kMarks[static_cast<unsigned char>(text[p])])
            ++p;
        if (p == text.size())
            break;
        const char c = text[p];
        if (c == '"') {
            p = string_end(text, p);
            continue;
        }
        if (c == '[' || c == '{')
            ++depth;
        else if (--depth == 0)
            return p + 1;
        ++p;
    }
    return text.size();
}

// The tokens of a value of valid JSON text without the white space between
// them.
std::string without_spaces(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t p = 0; p < value.size();) {
        if (value[p] == '"') {
            const std::size_t end = string_end(value, p);
            out.append(value.substr(p, end - p));
            p = end;
        } else {
            if (!is_json_space(value[p]))
                out += value[p];
            ++p;
        }
    }
    return out;
}

// Reads the array of plain integers 0-255 whose "[" is at `at` straight
// into `bytes`, in one pass over its text. Answers the end (after "]"), or 0
// when it is no such array or empty (the empty array is left as it is).
// `bytes` is given room for the most numbers the rest of the text can hold
// (each takes two characters with its comma); only the part written is ever
// touched, and a small array gives the rest back.
std::size_t read_byte_array(std::string_view text, std::size_t at, std::vector<std::uint8_t>& bytes) {
    const char* p = text.data() + at + 1;
    const char* const end = text.data() + text.size();
    bytes.clear();
    while (p < end && is_json_space(*p))
        ++p;
    if (p == end || *p == ']')
        return 0;
    bytes.reserve(static_cast<std::size_t>(end - p) / 2 + 1);
    while (true) {
        if (p < end && (*p < '0' || *p > '9'))
            while (p < end && is_json_space(*p))
                ++p;
        if (p == end || *p < '0' || *p > '9')
            return 0;
        unsigned value = static_cast<unsigned>(*p++ - '0');
        if (value != 0) {
            for (int digits = 1; p < end && *p >= '0' && *p <= '9'; ++digits) {
                if (digits == 3)
                    return 0;
                value = value * 10 + static_cast<unsigned>(*p++ - '0');
            }
            if (value > 255)
                return 0;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
        if (p < end && *p == ',') {  // the common case: no white space
            ++p;
            continue;
        }
        while (p < end && is_json_space(*p))
            ++p;
        if (p == end)
            return 0;
        if (*p == ']')
            break;
        if (*p != ',')
            return 0;  // "0x", "1.5", "2e3", a leading zero, a missing comma
        ++p;
    }
    constexpr std::size_t kSmall = 64 * 1024;
    if (bytes.size() < kSmall && bytes.capacity() > 2 * kSmall)
        bytes.shrink_to_fit();
    return static_cast<std::size_t>(p + 1 - text.data());
}

// A string value at least this long is read by decode_string; a shorter
// one by the JSON reader, one character at a time.
constexpr std::size_t kLongString = 64 * 1024;

// The content of a JSON string (between its quotes) decoded, as the JSON
// reader decodes it, in one pass; nothing where the reader would refuse it
// (a control character, a bad escape, a lone surrogate, ill-formed UTF-8),
// which is then left to the reader and its own text.
std::optional<std::string> decode_string(std::string_view content) {
    std::string out;
    out.reserve(content.size());
    const char* p = content.data();
    const char* const end = p + content.size();
    const auto hex4 = [&](const char* at) -> std::optional<unsigned> {
        if (end - at < 4)
            return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = at[i];
            const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                                   : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                   : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                          : 16u;
            if (digit == 16)
                return std::nullopt;
            value = value * 16 + digit;
        }
        return value;
    };
    while (p < end) {
        // Plain ASCII (no control character, no backslash) eight bytes at a
        // time, then byte by byte up to the next byte that needs a look.
        const char* run = p;
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHighs = 0x8080808080808080ull;
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t slashes = word ^ (kOnes * '\\');
            if (((word | (word - kOnes * 0x20) | ((slashes - kOnes) & ~slashes)) & kHighs) != 0)
                break;
            p += 8;
        }
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c >= 0x80 || c == '\\')
                break;
            ++p;
        }
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end)
            break;
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20)
            return std::nullopt;
        if (c >= 0x80) {
            const std::size_t at = static_cast<std::size_t>(p - content.data());
            const std::size_t length = platform::utf8_sequence_length(content, at);
            if (length == 0)
                return std::nullopt;
            out.append(p, length);
            p += length;
            continue;
        }
        // A backslash.
        if (end - p < 2)
            return std::nullopt;
        const char escaped = p[1];
        p += 2;
        switch (escaped) {
        case '"': out += '"'; continue;
        case '\\': out += '\\'; continue;
        case '/': out += '/'; continue;
        case 'b': out += '\b'; continue;
        case 'f': out += '\f'; continue;
        case 'n': out += '\n'; continue;
        case 'r': out += '\r'; continue;
        case 't': out += '\t'; continue;
        case 'u': break;
        default: return std::nullopt;
        }
        auto unit = hex4(p);
        if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF))
            return std::nullopt;
        p += 4;
        unsigned code_point = *unit;
        if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
                return std::nullopt;
            const auto low = hex4(p + 2);
            if (!low || *low < 0xDC00 || *low > 0xDFFF)
                return std::nullopt;
            p += 6;
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
        }
        if (code_point < 0x80) {
            out += static_cast<char>(code_point);
        } else if (code_point < 0x800) {
            out += static_cast<char>(0xC0 | (code_point >> 6));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else if (code_point < 0x10000) {
            out += static_cast<char>(0xE0 | (code_point >> 12));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code_point >> 18));
            out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        }
    }
    return out;
}

// The text with every long string value emptied and, with `byte_arrays`,
// every array of plain integers 0-255 ("[0, 17,255]": digits only, no sign,
// fraction, exponent or leading zero), and what was taken out. Anything else
// (a key, a string the reader would refuse, an array holding 1.0, -1, 256,
// "x" or [..]) is left to the JSON reader, with its own texts. Emptying a
// string or an array keeps the text's tokens (valid stays valid, invalid
// stays invalid), and for valid text this scan sees strings exactly as the
// reader does. Nothing when nothing was taken out.
//
// With `runs` (taken out of a call's text as it arrived), an array that a
// run begins is a byte array when the rest of it is one (not empty: the run
// ends with a comma); nothing when a run is no part of such an array ("[1,]",
// "[1,2.5]"), and the text as written is then to be read instead.
std::optional<LiftedText> lift_values(std::string_view text, bool byte_arrays, std::span<const ByteRun> runs = {}) {
    static constexpr auto kMarks = [] {
        std::array<bool, 256> marks{};
        marks[static_cast<unsigned char>('"')] = true;
        marks[static_cast<unsigned char>('[')] = true;
        return marks;
    }();
    LiftedText lifted;
    std::size_t copied = 0;  // text before this is in lifted.text
    std::size_t arrays = 0;
    std::size_t strings = 0;
    std::size_t at = 0;
    std::size_t next_run = 0;
    std::vector<std::uint8_t> scratch;  // kept from one array that is no byte array to the next
    while (true) {
        if (byte_arrays) {
            while (at < text.size() && !kMarks[static_cast<unsigned char>(text[at])])
                ++at;
        } else {
            at = std::min(text.find('"', at), text.size());
        }
        if (at >= text.size())
            break;
        if (text[at] == '"') {
            const std::size_t end = string_end(text, at);
            std::size_t after = end;
            while (after < text.size() && is_json_space(text[after]))
                ++after;
            const bool is_key = after < text.size() && text[after] == ':';
            if (!is_key) {
                const std::size_t ordinal = strings++;
                if (end - at >= kLongString + 2 && text[end - 1] == '"') {
                    if (auto decoded = decode_string(text.substr(at + 1, end - at - 2))) {
                        lifted.text.append(text.substr(copied, at - copied)).append("\"\"");
                        lifted.string_ordinals.push_back(ordinal);
                        lifted.strings.push_back(std::move(*decoded));
                        copied = end;
                    }
                }
            }
            at = end;
            continue;
        }
        const std::size_t ordinal = arrays++;
        const bool run_here = next_run < runs.size() && runs[next_run].at == at + 1;
        const std::size_t end = read_byte_array(text, at, scratch);
        if (end == 0) {
            if (run_here)
                return std::nullopt;
            ++at;
            continue;
        }
        lifted.text.append(text.substr(copied, at - copied)).append("[]");
        lifted.array_ordinals.push_back(ordinal);
        lifted.arrays.push_back(std::move(scratch));
        lifted.array_runs.push_back(run_here ? next_run++ : kNoRun);
        scratch = {};
        copied = at = end;
    }
    // A run this scan did not come to stood where it saw no array: the text
    // as written decides.
    if (next_run != runs.size() || (lifted.arrays.empty() && lifted.strings.empty()))
        return std::nullopt;
    lifted.text.append(text.substr(copied));
    return lifted;
}

Result<JsonRead, JsonReadFailure> parse_with(std::string_view text, ValueBuilder& builder) {
    const bool read = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
    if (!read || builder.failure())
        return builder.failure().value_or(JsonReadFailure{JsonReadFailure::Kind::Syntax, "not JSON text"});
    return builder.take();
}

// Reads the text with its long strings (and, for a call, its byte arrays)
// taken out first; a failure is told about the text as it was given.
Result<JsonRead, JsonReadFailure> read_lifted(std::string_view text, bool byte_arrays) {
    if (auto lifted = lift_values(text, byte_arrays)) {
        ValueBuilder builder(&*lifted);
        if (auto read = parse_with(lifted->text, builder))
            return read;
    }
    ValueBuilder builder;
    return parse_with(text, builder);
}

// Puts each run's bytes in front of the bytes of the array it begins (the
// one marked with its index).
void put_runs_in(Json& value, std::span<ByteRun> runs) {
    if (value.is_binary()) {
        auto& binary = value.get_binary();
        if (!binary.has_subtype())
            return;
        std::vector<std::uint8_t>& bytes = runs[binary.subtype()].bytes;
        bytes.insert(bytes.end(), binary.begin(), binary.end());
        value = Json::binary(std::move(bytes));
        return;
    }
    if (value.is_structured())
        for (auto& item : value)
            put_runs_in(item, runs);
}

// The span of the value of the last member named `key` of the object that
// `text` holds.
std::optional<std::pair<std::size_t, std::size_t>> member_span(std::string_view text, std::string_view key) {
    std::size_t p = 0;
    const auto skip_spaces = [&] {
        while (p < text.size() && is_json_space(text[p]))
            ++p;
    };
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        p = 3;  // the reader skips a leading byte order mark too
    skip_spaces();
    if (p >= text.size() || text[p] != '{')
        return std::nullopt;
    ++p;
    std::optional<std::pair<std::size_t, std::size_t>> found;
    while (true) {
        skip_spaces();
        if (p >= text.size() || text[p] != '"')
            break;
        const std::size_t key_end = string_end(text, p);
        const std::string_view written = text.substr(p + 1, key_end - p - 2);
        bool named = written == key;
        if (!named && written.find('\\') != std::string_view::npos) {
            const auto decoded = read_json(text.substr(p, key_end - p));
            named = decoded && decoded->value.is_string() && decoded->value.get_ref<const std::string&>() == key;
        }
        p = key_end;
        skip_spaces();
        if (p < text.size() && text[p] == ':')
            ++p;
        skip_spaces();
        const std::size_t end = value_end(text, p);
        if (named)
            found.emplace(p, end);
        p = end;
        skip_spaces();
        if (p >= text.size() || text[p] != ',')
            break;
        ++p;
    }
    return found;
}

}  // namespace

Result<JsonRead, JsonReadFailure> read_json(std::string_view text) { return read_lifted(text, false); }

Result<Json, JsonReadFailure> read_call_json(std::string_view text) {
    QV_TRY(auto read, read_lifted(text, true));
    return std::move(read.value);
}

Result<Json, JsonReadFailure> read_call_json(CallText call) {
    if (call.runs.empty())
        return read_call_json(call.text);
    if (auto lifted = lift_values(call.text, true, call.runs)) {
        ValueBuilder builder(&*lifted);
        if (auto read = parse_with(lifted->text, builder)) {
            put_runs_in(read->value, call.runs);
            return std::move(read->value);
        }
    }
    // Read as written, the failure (or the value) is the plain reader's.
    const std::string written = written_text(call.text, call.runs);
    for (ByteRun& run : call.runs)
        run.bytes = {};
    return read_call_json(written);
}

void restore_byte_arrays(Json& value, std::span<const Json* const> keep) {
    if (value.is_binary()) {
        if (std::find(keep.begin(), keep.end(), &value) != keep.end())
            return;
        Json array = Json::array();
        auto& items = array.get_ref<Json::array_t&>();
        items.reserve(value.get_binary().size());
        for (const std::uint8_t byte : value.get_binary())
            items.emplace_back(static_cast<Json::number_unsigned_t>(byte));
        value = std::move(array);
        return;
    }
    if (value.is_structured())
        for (auto& item : value)
            restore_byte_arrays(item, keep);
}

std::optional<std::string> member_text(std::string_view text, std::string_view key) {
    const auto span = member_span(text, key);
    if (!span)
        return std::nullopt;
    return without_spaces(text.substr(span->first, span->second - span->first));
}

std::optional<std::string> member_text(const CallText& call, std::string_view key) {
    const auto span = member_span(call.text, key);
    if (!span)
        return std::nullopt;
    return without_spaces(written_text(call.text, call.runs, span->first, span->second));
}

Result<JsonRead> parse_json_strict(std::string_view text) {
    auto read = read_json(text);
    if (!read)
        return make_error(std::move(read).error().message);
    return std::move(read).value();
}

}  // namespace qv::core
