/*
 * Builds and reads the hand-over message. Encoding puts the working folder first, then a NUL pair,
 * then the arguments with single NULs between them. Decoding checks UTF-8 before splitting.
 */
#include "app_rules/handover_message.h"

#include "platform/utf8.h"

namespace qv::app {

std::string encode_handover(const Handover& handover) {
    std::string message = handover.cwd;
    message.append(2, '\0');
    for (std::size_t i = 0; i < handover.args.size(); ++i) {
        if (i > 0)
            message.push_back('\0');
        message += handover.args[i];
    }
    return message;
}

std::optional<Handover> decode_handover(std::string_view message) {
    if (!platform::is_valid_utf8(message))
        return std::nullopt;
    Handover handover;
    std::string_view rest;
    if (const auto pair = message.find(std::string_view("\0\0", 2)); pair != std::string_view::npos) {
        handover.cwd = std::string(message.substr(0, pair));
        rest = message.substr(pair + 2);
    }
    for (;;) {
        const auto nul = rest.find('\0');
        // The piece after the last NUL is always appended, so a message ending in its NUL pair,
        // like one encoded from no arguments, decodes to a single empty argument.
        handover.args.emplace_back(rest.substr(0, nul));
        if (nul == std::string_view::npos)
            break;
        rest.remove_prefix(nul + 1);
    }
    return handover;
}

}  // namespace qv::app
