// Reading an answer: header lookup and the body as text (byte-order mark,
// then the Content-Type charset, then UTF-8; never fails on content).
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "platform/ascii.h"
#include "platform/http/encoding_labels.h"
#include "platform/http/http_client.h"
#include "platform/utf8.h"

namespace qv::platform::http {

namespace {

// U+FFFD as UTF-8 bytes; the "replacement" encoding turns any non-empty body into exactly one of
// these.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The charset parameter of a media type ("text/html; charset=\"latin1\""),
// or nothing when the value is not a media type or has no charset.
std::optional<std::string> charset_of(std::string_view content_type) {
    const std::size_t n = content_type.size();
    std::size_t i = content_type.find(';');
    // The essence is everything before the first ";". When there is no ";", `i` is npos and the
    // parameter loop below never runs.
    const auto essence = trim_blanks(content_type.substr(0, i));
    const auto slash = essence.find('/');
    // The essence needs a non-empty type and subtype around a "/": "text/" and "/html" give
    // nothing.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == essence.size())
        return std::nullopt;
    // `i` is at the ";" before each parameter.
    while (i != std::string_view::npos) {
        // Steps past the ";" so that the name starts at the following character.
        ++i;
        const std::size_t name_start = i;
        while (i < n && content_type[i] != '=' && content_type[i] != ';')
            ++i;
        const auto name = trim_blanks(content_type.substr(name_start, i - name_start));
        // A final parameter with no "=" ends the scan.
        if (i >= n)
            break;
        // A parameter with no "=" before the next ";" (as in "a; charset=x") is skipped.
        if (content_type[i] == ';')
            continue;
        ++i;
        while (i < n && (content_type[i] == ' ' || content_type[i] == '\t'))
            ++i;
        std::string value;
        // Quoted value: a backslash takes the next character literally, so "la\"t" reads as la"t.
        // An unterminated quote takes the rest of the text.
        if (i < n && content_type[i] == '"') {
            for (++i; i < n && content_type[i] != '"'; ++i) {
                if (content_type[i] == '\\' && i + 1 < n)
                    ++i;
                value += content_type[i];
            }
            // Anything between the closing quote and the next ";" is dropped.
            i = content_type.find(';', i);
        } else {
            const auto end = content_type.find(';', i);
            value = std::string(trim_blanks(content_type.substr(i, end == std::string_view::npos ? end : end - i)));
            i = end;
        }
        // The first charset parameter wins, matched without regard to ASCII case. An empty value
        // is still returned.
        if (iequals_ascii(name, "charset"))
            return value;
    }
    return std::nullopt;
}

// Decodes with an ICU converter, each malformed or unmapped sequence as
// U+FFFD; nothing when ICU lacks the converter.
std::optional<std::string> decode_with_icu(const char* converter_name, std::string_view bytes) {
    // ICU calls do nothing when given a status that already holds a failure, so the status is
    // reset before each call. Failures while setting up the substitution are ignored.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(converter_name, &status), &ucnv_close);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    status = U_ZERO_ERROR;
    static const UChar kSubstitute[] = {0xFFFD};
    ucnv_setSubstString(converter.get(), kSubstitute, 1, &status);
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);

    // This is a first guess at the size. On overflow, ICU has reported the exact length needed,
    // and the conversion is redone once at that size.
    std::vector<UChar> utf16(bytes.size() * 2 + 16);
    status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter.get(), utf16.data(), static_cast<int32_t>(utf16.size()), bytes.data(),
                                   static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        utf16.resize(static_cast<std::size_t>(length) + 1);
        status = U_ZERO_ERROR;
        // Clears the converter state left by the first, overflowing attempt.
        ucnv_resetToUnicode(converter.get());
        length = ucnv_toUChars(converter.get(), utf16.data(), static_cast<int32_t>(utf16.size()), bytes.data(),
                               static_cast<int32_t>(bytes.size()), &status);
    }
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return std::nullopt;

    // One UTF-16 unit yields at most 3 UTF-8 bytes, and a surrogate pair (2 units) yields 4, so
    // length * 3 always fits; the extra byte leaves room for a terminator.
    std::string out(static_cast<std::size_t>(length) * 3 + 1, '\0');
    int32_t out_length = 0;
    int32_t substitutions = 0;
    status = U_ZERO_ERROR;
    // Lone surrogates (from UTF-16 input) become U+FFFD as well.
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &out_length, utf16.data(), length, 0xFFFD,
                       &substitutions, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return std::nullopt;
    // Keeps only the bytes that were written.
    out.resize(static_cast<std::size_t>(out_length));
    return out;
}

// ICU's closest converter for a WHATWG encoding, best first.
std::vector<std::string> icu_names(std::string_view encoding) {
    // Maps each name to ICU converter names, tried in order; any other name is passed to ICU
    // unchanged.
    if (encoding == "ISO-8859-8-I")
        return {"ISO-8859-8"};
    if (encoding == "GBK" || encoding == "gb18030")
        return {"GB18030"};
    if (encoding == "Big5")
        return {"Big5-HKSCS", "Big5"};
    if (encoding == "Shift_JIS")
        return {"windows-31j", "Shift_JIS"};
    if (encoding == "EUC-KR")
        return {"windows-949", "EUC-KR"};
    return {std::string(encoding)};
}

// Never fails. An encoding ICU cannot open, or a conversion error, falls back to UTF-8 with
// cleanup.
std::string decode(std::string_view encoding, std::string_view bytes) {
    if (encoding == "UTF-8")
        return clean_utf8(bytes);
    if (encoding == "replacement")
        return bytes.empty() ? std::string() : std::string(kReplacement);
    if (encoding == "x-user-defined") {
        std::string out;
        for (const char ch : bytes) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                out += ch;
            } else {
                // U+F780 + (c - 0x80), three bytes of UTF-8.
                const unsigned cp = 0xF780 + (c - 0x80);
                out += static_cast<char>(0xE0 | (cp >> 12));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        return out;
    }
    for (const auto& name : icu_names(encoding))
        if (auto text = decode_with_icu(name.c_str(), bytes))
            return std::move(*text);
    return clean_utf8(bytes);
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    // The first header whose name matches, ignoring ASCII case, is the answer; any later repeats
    // are ignored.
    for (const auto& h : headers)
        if (iequals_ascii(h.name, name))
            return h.value;
    return std::nullopt;
}

namespace {

// The encoding the body is decoded from (its BOM, which is skipped, first)
// and how many bytes of BOM lead it.
std::pair<std::string_view, std::size_t> body_encoding(const Response& response) {
    const std::string_view bytes = response.body;
    // A byte-order mark takes precedence over any charset given in Content-Type.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return {"UTF-8", 3};
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF")
        return {"UTF-16BE", 2};
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE")
        return {"UTF-16LE", 2};
    if (const auto content_type = response.header("Content-Type"))
        if (const auto charset = charset_of(*content_type))
            if (const auto encoding = encoding_for_label(*charset))
                return {*encoding, 0};
    return {"UTF-8", 0};
}

}  // namespace

// When the body is UTF-8, its storage is reused: the BOM is erased in place and the body is moved
// out, leaving `body` moved-from.
std::string Response::text() && {
    const auto [encoding, bom] = body_encoding(*this);
    if (encoding != "UTF-8")
        return decode(encoding, std::string_view(body).substr(bom));
    body.erase(0, bom);
    return clean_utf8(std::move(body));
}

std::string Response::text() const& {
    const auto [encoding, bom] = body_encoding(*this);
    // Always decodes into a new string, leaving `body` untouched.
    return decode(encoding, std::string_view(body).substr(bom));
}

}  // namespace qv::platform::http
