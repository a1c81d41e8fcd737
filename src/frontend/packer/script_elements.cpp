/*
 * Scans HTML text for script elements with a small case-insensitive tokenizer.
 * find_script_elements finds each "<script" start tag, reads its attributes and takes the text up
 * to the next "</script" as inline content. mark_remote_scripts uses the recorded tag offsets to
 * splice a nonce attribute holding the placeholder into each remote script's start tag.
 * csp_sha256_source turns text into a CSP hash source. Comments and other raw-text elements are
 * not recognised, so any "<script" in them counts as an element.
 */
#include "frontend/packer/script_elements.h"

#include "platform/ascii.h"
#include "platform/crypto.h"

namespace qv::frontend::packer {

namespace {

using platform::is_ascii_whitespace;

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view prefix) {
    // The bounds check comes first, so a prefix that would run past the end is simply no match.
    return at + prefix.size() <= text.size() && platform::iequals_ascii(text.substr(at, prefix.size()), prefix);
}

std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from) {
    // Tries every offset from `from` onward; when `from` lies past the end the loop never runs and
    // the result is npos.
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
        if (starts_with_ci(text, i, needle))
            return i;
    return std::string_view::npos;
}

// A value of nullopt marks an attribute written without "=", which differs from an explicit empty
// value such as src="".
struct Attribute {
    std::string name;
    std::optional<std::string> value;
};

// Reads the attributes of a start tag from just after its name up to and
// including ">" (quoted values may hold ">"). Returns the offset past ">".
std::size_t read_attributes(std::string_view html, std::size_t at, std::vector<Attribute>& attributes) {
    std::size_t i = at;
    while (i < html.size()) {
        // Slashes are skipped like whitespace, so a self-closing "/>" ends the tag as ">" does.
        while (i < html.size() && (is_ascii_whitespace(html[i]) || html[i] == '/'))
            ++i;
        if (i >= html.size())
            break;
        if (html[i] == '>')
            return i + 1;
        Attribute attribute;
        while (i < html.size() && !is_ascii_whitespace(html[i]) && html[i] != '>' && html[i] != '=' && html[i] != '/')
            attribute.name.push_back(platform::ascii_lower(html[i++]));
        while (i < html.size() && is_ascii_whitespace(html[i]))
            ++i;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && is_ascii_whitespace(html[i]))
                ++i;
            std::string value;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i++];
                while (i < html.size() && html[i] != quote)
                    value.push_back(html[i++]);
                // An unclosed quote consumes the rest of the text, and the function then returns
                // html.size().
                if (i < html.size())
                    ++i;
            } else {
                while (i < html.size() && !is_ascii_whitespace(html[i]) && html[i] != '>')
                    value.push_back(html[i++]);
            }
            attribute.value = std::move(value);
        }
        // A bare "=value" with no name is read and dropped, which still advances the scan.
        if (!attribute.name.empty())
            attributes.push_back(std::move(attribute));
    }
    return html.size();
}

bool is_remote_address(std::string_view src) {
    // The scheme is compared case-insensitively, and a protocol-relative "//host" counts as
    // remote, while relative paths and other schemes do not.
    return starts_with_ci(src, 0, "http://") || starts_with_ci(src, 0, "https://") || src.starts_with("//");
}

}  // namespace

std::vector<ScriptElement> find_script_elements(std::string_view html) {
    std::vector<ScriptElement> elements;
    std::size_t at = 0;
    while ((at = find_ci(html, "<script", at)) != std::string_view::npos) {
        // Seven is the length of "<script".
        const std::size_t after_name = at + 7;
        // When the name ends the text, after_name equals the size, so the element is still taken,
        // with no attributes and tag_end at the end.
        if (after_name < html.size() && !is_ascii_whitespace(html[after_name]) && html[after_name] != '>' &&
            html[after_name] != '/') {
            at = after_name;  // "<scripts" or similar: not a script element
            continue;
        }
        ScriptElement element;
        element.start = at;
        std::vector<Attribute> attributes;
        element.tag_end = read_attributes(html, after_name, attributes);
        for (const auto& attribute : attributes)
            if (attribute.name == "src" && !element.src)
                element.src = attribute.value.value_or("");
        const std::size_t close = find_ci(html, "</script", element.tag_end);
        const std::size_t text_end = close == std::string_view::npos ? html.size() : close;
        // Elements with a src keep empty inline_text, matching the hash of the empty text the
        // table records for them.
        if (!element.src)
            element.inline_text = std::string(html.substr(element.tag_end, text_end - element.tag_end));
        elements.push_back(std::move(element));
        // Scanning resumes at the closing tag, so a "<script" inside a script's own text is never
        // taken as a new element.
        at = text_end;
    }
    return elements;
}

std::string mark_remote_scripts(std::string_view html) {
    std::string out;
    std::size_t copied = 0;
    for (const auto& element : find_script_elements(html)) {
        if (!element.src || !is_remote_address(*element.src))
            continue;
        // Insert before the closing ">" (or "/>") of the start tag.
        std::size_t insert_at = element.tag_end - 1;
        if (insert_at > element.start && html[insert_at - 1] == '/')
            --insert_at;
        out.append(html.substr(copied, insert_at - copied));
        out.append(" nonce=\"");
        out.append(kScriptNoncePlaceholder);
        out.append("\"");
        // The tail copied next starts at the original ">" or "/", so the rest of the tag follows
        // the inserted attribute unchanged.
        copied = insert_at;
    }
    out.append(html.substr(copied));
    return out;
}

std::string csp_sha256_source(std::string_view text) {
    const auto digest = platform::sha256(text);
    // The 32-byte digest encodes to 44 Base64 characters ending in one "=" pad.
    return "'sha256-" +
           platform::base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) + "'";
}

}  // namespace qv::frontend::packer
