#pragma once

// What an error text quotes of the input it refuses: a megabyte of input
// never comes back in an error, only its start and its size.
#include <string>
#include <string_view>

namespace qv::platform {

struct TextHead {
    std::string_view head;  // the part to quote
    std::string rest;       // what follows the quote: "" or "… (N bytes)"
};

// The whole text when it is short (up to 120 bytes), else its first 100
// bytes, never cut inside a UTF-8 sequence, and the text's size.
TextHead text_head(std::string_view text);
// The same with a head of `head_bytes` (whole up to `head_bytes` + 20).
TextHead text_head(std::string_view text, std::size_t head_bytes);

// The head and the rest together: "Command xxxx… (1000000 bytes) not found".
std::string short_head(std::string_view text);

}  // namespace qv::platform
