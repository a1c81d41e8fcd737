#pragma once

// How the capture commands and the script runner carry a script's output
// into their answers once the host has bounded the run: a stream the host
// cut says so, an error text quotes only the start of a stream, and a run
// ended at the host's ceiling says which limit ended it.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::capture {

// The kept bytes as text (invalid UTF-8 replaced by U+FFFD) and, when the
// host kept only the first part, a last line saying so:
// "[the script wrote 1073741824 bytes here; the host keeps only the first 16 MiB]".
std::string answer_text(std::string_view kept, std::uint64_t written);

// The stream as an error text quotes it: the whole text up to 4 KiB, else
// its first 4096 bytes and "… (N bytes)", N being what the script wrote.
std::string quoted_text(std::string_view kept, std::uint64_t written);

// "the script ran longer than 2 s and was stopped (QUORVEND_SCRIPT_MAX_SECONDS sets that limit)"
std::string ceiling_text(std::chrono::milliseconds ceiling);

}  // namespace qv::capture
