#include "app/download_destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qv::app {

namespace {

// Far more than anyone keeps; beyond it the download fails instead of
// looping on a folder it cannot write.
constexpr unsigned kMaxNumberedNames = 10000;

std::string os_error(std::string_view step, int code) { return std::string(step) + ": " + std::strerror(code); }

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
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made)
        return make_error("Cannot create the download folder " + folder + ": " + made.message());
    for (unsigned n = 0; n < kMaxNumberedNames; ++n) {
        const std::string path = folder + "/" + numbered_file_name(name, n);
        // O_EXCL fails on anything already at the path, a symbolic link
        // included, so nothing there is replaced or written through.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return make_error(os_error("Cannot create " + path, errno));
        }
        return ReservedFile(path, fd);
    }
    return make_error("No free name for " + std::string(name) + " in " + folder);
}

ReservedFile::~ReservedFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void ReservedFile::release() const {
    struct stat created {};
    struct stat now {};
    if (m_fd >= 0 && ::fstat(m_fd, &created) == 0 && ::lstat(m_path.c_str(), &now) == 0 &&
        now.st_dev == created.st_dev && now.st_ino == created.st_ino)
        ::unlink(m_path.c_str());
}

}  // namespace qv::app
