/*
 * Reads stat, lstat, fstat or fstatat into one FileStatus. It keeps the kind, the owner, the
 * permission bits and the device and inode pair that identifies the object.
 */
#include "platform/files/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qv::platform {

namespace {

FileStatus status_from(const struct stat& info) {
    FileStatus status;
    // Sockets, FIFOs and devices keep the default kind, Other.
    if (S_ISREG(info.st_mode))
        status.kind = FileKind::Regular;
    else if (S_ISDIR(info.st_mode))
        status.kind = FileKind::Folder;
    else if (S_ISLNK(info.st_mode))
        status.kind = FileKind::Link;
    status.owner = info.st_uid;
    // 07777 keeps the set-user-id, set-group-id and sticky bits with the rwx bits and drops the
    // type bits, so a 0644 file reads 0644.
    status.permissions = info.st_mode & 07777;
    status.device = info.st_dev;
    status.inode = info.st_ino;
    return status;
}

}  // namespace

Result<FileStatus, FileError> status_of(const std::filesystem::path& path, Links links) {
    struct stat info {};
    const int done = links == Links::Followed ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (done != 0)
        return last_file_error();
    return status_from(info);
}

Result<FileStatus, FileError> status_of(const FileDescriptor& file) {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return last_file_error();
    return status_from(info);
}

Result<FileStatus, FileError> status_below(const FileDescriptor& folder, std::string_view name, Links links) {
    struct stat info {};
    const std::string entry(name);
    // With AT_SYMLINK_NOFOLLOW, a link at the name is reported as a Link rather than as what it
    // points to.
    if (::fstatat(folder.get(), entry.c_str(), &info, links == Links::Followed ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return last_file_error();
    return status_from(info);
}

unsigned current_user() { return ::geteuid(); }

}  // namespace qv::platform
