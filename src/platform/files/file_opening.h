#pragma once

// Opening, making and reading files and folders by path.
#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/files/file_descriptor.h"

namespace qv::platform {

// An existing folder, for the *_below operations (folder_walk.h,
// created_file.h). Links in `path` are followed: the caller names a folder
// it trusts.
Result<FileDescriptor, FileError> open_folder(const std::filesystem::path& path);

// The folder and every missing folder above it (existing ones are fine).
Result<void, FileError> make_folders(const std::filesystem::path& path);

// A folder closed to others (mode 0700), made when missing. An existing
// entry is left as it is: check it with status_of before trusting it.
Result<void, FileError> make_private_folder(const std::filesystem::path& path);

// A file for reading and writing, created closed to others (0600) when
// missing; a link at the path is refused (ELOOP), never followed.
Result<FileDescriptor, FileError> open_private_file(const std::filesystem::path& path);

// Everything left to read from the descriptor.
Result<std::string, FileError> read_whole_file(const FileDescriptor& file);
// The whole file at `path` (links followed).
Result<std::string, FileError> read_file(const std::filesystem::path& path);

}  // namespace qv::platform
