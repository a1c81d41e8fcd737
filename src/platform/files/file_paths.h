#pragma once

// Paths as text: resolving links and the one "lies inside a folder" rule.
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "platform/files/file_descriptor.h"

namespace qv::platform {

// The canonical form: absolute, every link resolved. ENOENT when nothing is
// at the path (or a link on the way points nowhere).
Result<std::filesystem::path, FileError> resolve(const std::filesystem::path& path);

// The existing part of the path resolved, the rest appended lexically;
// nothing when the existing part cannot be resolved.
std::optional<std::filesystem::path> resolve_existing_part(const std::filesystem::path& path);

// Made absolute against the working folder and lexically normalised (".",
// ".." and doubled separators taken out, no link resolved).
std::filesystem::path absolute_lexical(const std::filesystem::path& path);

// True when `path` lies strictly below `folder`, compared component by
// component: the folder itself is not inside, "/a/bc" is not inside "/a/b",
// and a trailing separator of either changes nothing. Both are taken as
// given, so compare paths of one form (both resolved, or both lexical).
bool strictly_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The components of `path` after those of `folder`, for a path strictly
// inside it (see above); nothing otherwise.
std::optional<std::filesystem::path> path_below(const std::filesystem::path& path,
                                                const std::filesystem::path& folder);

}  // namespace qv::platform
