/*
 * Opens, creates and reads files and folders by path with POSIX calls. Each descriptor is
 * close-on-exec and held in a FileDescriptor. Failures come back as the system error number in a
 * FileError.
 */
#include "platform/files/file_opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv::platform {

namespace fs = std::filesystem;

Result<FileDescriptor, FileError> open_folder(const fs::path& path) {
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return last_file_error();
    return folder;
}

Result<void, FileError> make_folders(const fs::path& path) {
    std::error_code failed;
    // create_directories treats an already existing folder as no error, so only real failures
    // reach the FileError.
    fs::create_directories(path, failed);
    if (failed)
        return FileError{failed.value()};
    return Ok{};
}

Result<void, FileError> make_private_folder(const fs::path& path) {
    // An existing entry passes whatever its kind or mode. Other failures, such as a missing parent
    // (ENOENT), are returned.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return last_file_error();
    return Ok{};
}

Result<FileDescriptor, FileError> open_private_file(const fs::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.valid())
        return last_file_error();
    return file;
}

Result<std::string, FileError> read_whole_file(const FileDescriptor& file) {
    std::string content;
    struct stat info {};
    // The size of a regular file only presizes the string. Reading still runs until end of file,
    // so a file that grows or shrinks meanwhile is read as it then is.
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode))
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR)
                continue;
            return last_file_error();
        }
        if (count == 0)
            return content;
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

Result<std::string, FileError> read_file(const fs::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return last_file_error();
    return read_whole_file(file);
}

}  // namespace qv::platform
