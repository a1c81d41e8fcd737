#pragma once

// The message a second launch sends to the running instance: its working
// folder as UTF-8 (empty when unreadable or not UTF-8), two NUL bytes, then
// its command-line arguments (program path first) joined by single NULs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::app {

struct Handover {
    std::string cwd;
    std::vector<std::string> args;
};

std::string encode_handover(const Handover& handover);

// Splits at the first pair of NULs into working folder and arguments, then
// the arguments at every NUL. Without such a pair both parts are empty (an
// argument list of one empty text). Nothing for a message that is not valid
// UTF-8: such a message is dropped.
std::optional<Handover> decode_handover(std::string_view message);

}  // namespace qv::app
