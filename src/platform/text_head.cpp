#include "platform/text_head.h"

namespace qv::platform {

namespace {

constexpr std::size_t kHead = 100;
// A text only a little longer than the head is shown whole: cutting it would
// save less than the size note costs.
constexpr std::size_t kSlack = 20;

bool continues_a_sequence(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

TextHead text_head(std::string_view text) { return text_head(text, kHead); }

TextHead text_head(std::string_view text, std::size_t head_bytes) {
    if (text.size() <= head_bytes + kSlack)
        return TextHead{text, {}};
    // Back to the start of the sequence the cut would split (at most three
    // bytes: in text that is not UTF-8 the cut stays near the head's end).
    std::size_t end = head_bytes;
    while (end + 3 > head_bytes && end > 0 && continues_a_sequence(text[end]))
        --end;
    return TextHead{text.substr(0, end), "\xE2\x80\xA6 (" + std::to_string(text.size()) + " bytes)"};
}

std::string short_head(std::string_view text) {
    const TextHead cut = text_head(text);
    return std::string(cut.head) + cut.rest;
}

}  // namespace qv::platform
