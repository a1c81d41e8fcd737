/*
 * Lower-cases UTF-8 text by cleaning invalid sequences, converting to ICU's UTF-16 string,
 * applying the root-locale mapping and converting back.
 */
#include "capture/lower_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/utf8.h"

namespace qv::capture {

std::string lower_case(std::string_view text) {
    const std::string clean = platform::clean_utf8(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(clean.data(), static_cast<int32_t>(clean.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace qv::capture
