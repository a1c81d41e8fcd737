#pragma once

// What is at a path or behind a descriptor: its kind, owner, permission bits
// and identity.
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/files/file_descriptor.h"

namespace qv::platform {

enum class FileKind { Regular, Folder, Link, Other };

// Whether a link at the last component is followed (the ones on the way to
// it always are, for paths).
enum class Links { Followed, NotFollowed };

struct FileStatus {
    FileKind kind = FileKind::Other;
    unsigned owner = 0;        // user id
    unsigned permissions = 0;  // the mode's 07777 bits
    unsigned long long device = 0;
    unsigned long long inode = 0;

    // The same file system object (not merely equal contents).
    bool same_file_as(const FileStatus& other) const { return device == other.device && inode == other.inode; }
};

Result<FileStatus, FileError> status_of(const std::filesystem::path& path, Links links);
Result<FileStatus, FileError> status_of(const FileDescriptor& file);
// The entry `name` of an open folder.
Result<FileStatus, FileError> status_below(const FileDescriptor& folder, std::string_view name, Links links);

// The effective user id of this process.
unsigned current_user();

}  // namespace qv::platform
