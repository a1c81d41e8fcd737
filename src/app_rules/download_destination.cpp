#include "app_rules/download_destination.h"

#include <cerrno>

#include "platform/files/file_opening.h"

namespace qv::app {

namespace {

// Far more than anyone keeps; beyond it the download fails instead of
// looping on a folder it cannot write.
constexpr unsigned kMaxNumberedNames = 10000;

}  // namespace

std::string download_folder(const char* user_download_dir, const char* home_dir) {
    if (user_download_dir != nullptr && *user_download_dir != '\0')
        return user_download_dir;
    return home_dir != nullptr ? home_dir : "";
}

std::string download_file_name(std::string_view suggested) {
    if (const auto slash = suggested.find_last_of('/'); slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    std::string name;
    for (const char c : suggested)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            name += c;
    if (name.empty() || name == "." || name == "..")
        return "download";
    return name;
}

std::string numbered_file_name(std::string_view name, unsigned n) {
    if (n == 0)
        return std::string(name);
    // A leading dot starts a hidden name, not an extension.
    const auto dot = name.find_last_of('.');
    const auto stem_end = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
    return std::string(name.substr(0, stem_end)) + " (" + std::to_string(n) + ")" + std::string(name.substr(stem_end));
}

Result<ReservedFile> reserve_download_file(const std::string& folder, std::string_view name) {
    QV_CHECK_CONTEXT(platform::make_folders(folder), "Cannot create the download folder " + folder);
    QV_TRY_CONTEXT(const platform::FileDescriptor opened, platform::open_folder(folder),
                   "Cannot open the download folder " + folder);
    for (unsigned n = 0; n < kMaxNumberedNames; ++n) {
        const std::string file_name = numbered_file_name(name, n);
        // Exclusive creation fails on anything already at the name, a
        // symbolic link included, so nothing there is replaced or written
        // through.
        auto created = platform::create_exclusively_below(opened, folder, file_name);
        if (!created) {
            if (created.error().code == EEXIST)
                continue;
            return with_context("Cannot create " + folder + "/" + file_name, created.error());
        }
        return ReservedFile(std::move(created).value());
    }
    return make_error("No free name for " + std::string(name) + " in " + folder);
}

}  // namespace qv::app
