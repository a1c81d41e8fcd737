#include "capture/script_output.h"

#include "platform/text_head.h"
#include "platform/utf8.h"

namespace qv::capture {

namespace {

// What an error text quotes of a stream: enough for an interpreter's own
// message or the start of a traceback, never the megabytes after it.
constexpr std::size_t kQuotedHead = 4096;

// 16 MiB as "16 MiB", other sizes in bytes.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string answer_text(std::string_view kept, std::uint64_t written) {
    std::string text = platform::clean_utf8(kept);
    if (written > kept.size())
        text += "\n[the script wrote " + std::to_string(written) + " bytes here; the host keeps only the first " +
                size_text(kept.size()) + "]";
    return text;
}

std::string quoted_text(std::string_view kept, std::uint64_t written) {
    // Only the start is decoded: the rest is never shown.
    const std::string text = platform::clean_utf8(kept.substr(0, kQuotedHead + 24));
    const platform::TextHead head = platform::text_head(text, kQuotedHead);
    if (head.rest.empty() && written == kept.size())
        return text;
    return std::string(head.head) + "\xE2\x80\xA6 (" + std::to_string(written) + " bytes)";
}

std::string ceiling_text(std::chrono::milliseconds ceiling) {
    const auto count = ceiling.count();
    std::string seconds = std::to_string(count / 1000);
    if (const auto rest = count % 1000; rest != 0) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        while (fraction.back() == '0')
            fraction.pop_back();
        seconds += "." + fraction;
    }
    return "the script ran longer than " + seconds +
           " s and was stopped (QUORVEND_SCRIPT_MAX_SECONDS sets that limit)";
}

}  // namespace qv::capture
