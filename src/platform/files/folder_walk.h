#pragma once

// Walking below an open folder by descriptors, one component at a time,
// never through a link: what a caller checked is what it opens or removes,
// even when someone swaps a folder on the way for a link meanwhile.
#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/files/file_descriptor.h"

namespace qv::platform {

// One entry of a folder reached from the top folder through real folders.
struct EntryBelow {
    FileDescriptor folder;  // the folder that holds the entry
    std::string name;       // the entry's name in it
};

// Walks `relative` from `top` to the folder of its last component. A link
// or a file where a folder should be fails with ENOTDIR, a missing folder
// with ENOENT. "." and empty components are skipped; a path without a name,
// an absolute path or any ".." fails with EINVAL (the walk never leaves
// `top`).
Result<EntryBelow, FileError> walk_below(const FileDescriptor& top, const std::filesystem::path& relative);

// The file at `relative` below `top`, open for reading: the walk above, and
// a link at the last component is refused (ELOOP). Opening never blocks (a
// FIFO does not stall the call); check the kind with status_of.
Result<FileDescriptor, FileError> open_below(const FileDescriptor& top, const std::filesystem::path& relative);

// Removes the entry itself (a link, not what it points to); a folder is not
// removed (EISDIR).
Result<void, FileError> remove_entry(const EntryBelow& entry);

}  // namespace qv::platform
