/*
 * Resolves a relative path below an open folder one component at a time with openat. It refuses
 * absolute paths, ".." and links on the way. The last entry is then opened or removed through the
 * folder descriptor the walk reached.
 */
#include "platform/files/folder_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

Result<FileDescriptor, FileError> duplicate(const FileDescriptor& fd) {
    FileDescriptor copy(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy.valid())
        return last_file_error();
    return copy;
}

}  // namespace

Result<EntryBelow, FileError> walk_below(const FileDescriptor& top, const fs::path& relative) {
    if (relative.is_absolute())
        return FileError{EINVAL};
    std::vector<std::string> names;
    for (const auto& component : relative) {
        // Every component is checked before any file-system call, so "a/../b" fails as a whole
        // before anything is opened.
        const std::string name = component.string();
        if (name == "..")
            return FileError{EINVAL};
        // "a/./b/" keeps only "a" and "b", because the trailing separator yields an empty
        // component.
        if (!name.empty() && name != ".")
            names.push_back(name);
    }
    if (names.empty())
        return FileError{EINVAL};

    // The walk starts from a duplicate, so moving into each next folder never closes the caller's
    // descriptor.
    QV_TRY(FileDescriptor folder, duplicate(top));
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        // O_NOFOLLOW with O_DIRECTORY: a link here fails with ENOTDIR.
        FileDescriptor next(
            ::openat(folder.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return last_file_error();
        folder = std::move(next);
    }
    return EntryBelow{std::move(folder), names.back()};
}

Result<FileDescriptor, FileError> open_below(const FileDescriptor& top, const fs::path& relative) {
    QV_TRY(const EntryBelow entry, walk_below(top, relative));
    FileDescriptor file(
        ::openat(entry.folder.get(), entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!file.valid())
        return last_file_error();
    return file;
}

Result<void, FileError> remove_entry(const EntryBelow& entry) {
    if (::unlinkat(entry.folder.get(), entry.name.c_str(), 0) != 0)
        return last_file_error();
    return Ok{};
}

}  // namespace qv::platform
