/*
 * Rejects page-supplied paths and file names by looking at their bytes and decoded code points
 * only. validate_filename reuses validate_safe_path's failure unchanged, then walks the name one
 * code point at a time with ICU's UTF-8 decoder, and checks for a hidden name last.
 */
#include "core/path_guards.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qv::core {

namespace {

bool is_allowed_name_character(UChar32 c) {
    if (c == U' ' || c == U'-' || c == U'.' || c == U'_')
        return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    const auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace

Status validate_safe_path(std::string_view path) {
    if (path.find("..") != std::string_view::npos)
        return make_error("Path traversal not allowed");
    if (path.find('\0') != std::string_view::npos)
        return make_error("Invalid path: contains null bytes");
    return Ok{};
}

Status validate_filename(std::string_view name) {
    QV_CHECK(validate_safe_path(name));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        // U8_NEXT moves offset past one code point, or past a malformed sequence while setting c
        // negative, so the loop always advances and ends.
        U8_NEXT(bytes, offset, length, c);
        // Text that is not valid UTF-8 holds no allowed character there.
        if (c < 0 || !is_allowed_name_character(c))
            return make_error("Filename contains invalid characters");
    }
    // A lone "." passes because its size is 1, and ".." was already refused by validate_safe_path.
    if (name.size() > 1 && name.front() == '.')
        return make_error("Hidden files not allowed");
    return Ok{};
}

}  // namespace qv::core
