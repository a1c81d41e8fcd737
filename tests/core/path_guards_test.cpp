/*
 * Table-driven checks of the two path guards: each row gives an input and either no error or the
 * exact message expected. A helper turns the returned Status into that optional text, so one
 * EXPECT_EQ covers both pass and failure. The rows also fix which rule wins when an input breaks
 * several of them: traversal is reported ahead of NUL bytes, and a refused character ahead of a
 * hidden name.
 */
#include "core/path_guards.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/case_name.h"

namespace qv::core {
namespace {

// One table row, whose name labels it whenever gtest prints the parameter.
struct GuardCase {
    const char* name;
    std::string input;
    std::optional<std::string> error;  // nothing: the check passes
};

// gtest finds this PrintTo by argument-dependent lookup and prints only the row's name, not its
// input, which may hold NULs or bytes that are not valid UTF-8.
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

// A passing Status becomes nullopt and a failing one becomes its message.
std::optional<std::string> outcome(const Status& status) {
    if (status)
        return std::nullopt;
    return status.error().message;
}

// The exact messages the guards return; rows compare them whole.
const std::string kTraversal = "Path traversal not allowed";
const std::string kNullBytes = "Invalid path: contains null bytes";
const std::string kInvalidCharacters = "Filename contains invalid characters";
const std::string kHidden = "Hidden files not allowed";

using namespace std::string_literals;

class SafePathTest : public testing::TestWithParam<GuardCase> {};

TEST_P(SafePathTest, Outcome) {
    const auto& c = GetParam();
    EXPECT_EQ(outcome(validate_safe_path(c.input)), c.error);
}

// Any run of two or more dots counts as traversal, even inside a name like a..b or as three dots,
// while single-dot components and the empty path pass. A NUL alone gives the null-byte message,
// but a NUL together with ".." gives traversal, wherever the NUL sits.
INSTANTIATE_TEST_SUITE_P(
    Table, SafePathTest,
    testing::Values(
        GuardCase{"absolute_plain_png", "/home/user/functional/screenshots/shot_1.png", std::nullopt},
        GuardCase{"relative_plain", "screenshots/a.png", std::nullopt},
        GuardCase{"dotdot_component", "/home/user/../etc/passwd", kTraversal},
        GuardCase{"dotdot_leading", "../a.png", kTraversal},
        GuardCase{"dotdot_inside_name", "/tmp/a..b.png", kTraversal},
        GuardCase{"three_dots", "/tmp/.../x", kTraversal},
        GuardCase{"dotdot_alone", "..", kTraversal},
        GuardCase{"single_dots_pass", "./a/./b.png", std::nullopt},
        GuardCase{"nul_byte", "/tmp/a\0b.png"s, kNullBytes},
        GuardCase{"nul_and_dotdot_reports_traversal", "/tmp/\0/../a"s, kTraversal},
        GuardCase{"nul_before_dotdot_reports_traversal", "\0.."s, kTraversal},
        GuardCase{"backslash_dotdot", "..\\windows", kTraversal},
        GuardCase{"empty", "", std::nullopt}),
    test::CaseName());

class FilenameTest : public testing::TestWithParam<GuardCase> {};

TEST_P(FilenameTest, Outcome) {
    const auto& c = GetParam();
    EXPECT_EQ(outcome(validate_filename(c.input)), c.error);
}

// Letters and digits of any script pass, including the digit and numeral forms in the rows, along
// with blank, hyphen, underscore and dot; other punctuation, symbols, control characters and
// invalid UTF-8 fail. A leading dot gives the hidden message, but "." alone passes and a refused
// character or ".." later in the name reports that rule instead.
INSTANTIATE_TEST_SUITE_P(
    Table, FilenameTest,
    testing::Values(
        GuardCase{"ascii_name", "screenshot_2024-01-01 10.png", std::nullopt},
        GuardCase{"accented_latin", "caf\u00e9 r\u00e9sum\u00e9.png", std::nullopt},
        GuardCase{"cyrillic", "\u0441\u043d\u0438\u043c\u043e\u043a.png", std::nullopt},
        GuardCase{"cjk", "\u622a\u56fe.png", std::nullopt},
        GuardCase{"arabic_indic_digits_nd", "\u0661\u0662\u0663.png", std::nullopt},
        GuardCase{"roman_numeral_nl", "\u2167.png", std::nullopt},
        GuardCase{"fraction_one_half_no", "\u00bd.png", std::nullopt},
        GuardCase{"superscript_two_no", "x\u00b2.png", std::nullopt},
        GuardCase{"parenthesis", "shot (1).png", kInvalidCharacters},
        GuardCase{"slash", "dir/shot.png", kInvalidCharacters},
        GuardCase{"backslash", "dir\\shot.png", kInvalidCharacters},
        GuardCase{"colon", "C:shot.png", kInvalidCharacters},
        GuardCase{"plus", "a+b.png", kInvalidCharacters},
        GuardCase{"tilde", "a~.png", kInvalidCharacters},
        GuardCase{"apostrophe", "it's.png", kInvalidCharacters},
        GuardCase{"copyright_sign", "\u00a9.png", kInvalidCharacters},
        GuardCase{"emoji", "\U0001F600.png", kInvalidCharacters},
        GuardCase{"tab", "a\tb.png", kInvalidCharacters},
        GuardCase{"newline", "a\nb.png", kInvalidCharacters},
        GuardCase{"no_break_space", "a\u00a0b.png", kInvalidCharacters},
        GuardCase{"invalid_utf8", "a\xff.png", kInvalidCharacters},
        GuardCase{"nul_byte", "a\0b.png"s, kNullBytes},
        GuardCase{"hidden_extension_only", ".png", kHidden},
        GuardCase{"hidden_name", ".bashrc", kHidden},
        GuardCase{"leading_dot_then_refused_character", ".a+", kInvalidCharacters},
        GuardCase{"single_dot", ".", std::nullopt},
        GuardCase{"empty", "", std::nullopt},
        GuardCase{"two_leading_dots", "..png", kTraversal},
        GuardCase{"dotdot_inside", "a..b.png", kTraversal},
        GuardCase{"leading_blank_and_hyphen", " -x_.png", std::nullopt}),
    test::CaseName());

}  // namespace
}  // namespace qv::core
