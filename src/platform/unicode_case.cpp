/*
 * Both case directions take one path: the text is cleaned to valid UTF-8, converted to an ICU
 * UnicodeString, mapped in place under the root locale, and converted back to UTF-8.
 */
#include "platform/unicode_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/utf8.h"

namespace qv::platform {

namespace {

enum class Case { Lower, Upper };

std::string mapped(std::string_view text, Case target) {
    const std::string clean = clean_utf8(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(clean.data(), static_cast<int32_t>(clean.size())));
    if (target == Case::Lower)
        unicode.toLower(icu::Locale::getRoot());
    else
        unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    // toUTF8String appends to its argument, so out must start empty.
    unicode.toUTF8String(out);
    return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) { return mapped(text, Case::Lower); }

std::string unicode_upper(std::string_view text) { return mapped(text, Case::Upper); }

}  // namespace qv::platform
