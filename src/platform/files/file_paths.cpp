/*
 * Resolves paths with realpath and std::filesystem, and decides containment by comparing path
 * components one by one, never by string prefix.
 */
#include "platform/files/file_paths.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace qv::platform {

namespace fs = std::filesystem;

Result<fs::path, FileError> resolve(const fs::path& path) {
    // realpath with a null buffer allocates its result with malloc, and the unique_ptr frees it on
    // every return.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return last_file_error();
    return fs::path(resolved.get());
}

std::optional<fs::path> resolve_existing_part(const fs::path& path) {
    std::error_code failed;
    fs::path resolved = fs::weakly_canonical(path, failed);
    if (failed)
        return std::nullopt;
    return resolved;
}

fs::path absolute_lexical(const fs::path& path) {
    std::error_code ignored;
    fs::path absolute = fs::absolute(path, ignored);
    if (absolute.empty())
        absolute = path;
    return absolute.lexically_normal();
}

std::optional<fs::path> path_below(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (const auto& component : folder) {
        // Example path_below("/a/b/c", "/a/b/"): the folder's components are "/", "a", "b" and "",
        // the empty one is skipped, and "c" is left.
        if (component.empty())
            continue;  // a trailing separator of the folder
        if (p == path.end() || *p != component)
            return std::nullopt;
        ++p;
    }
    fs::path below;
    for (; p != path.end(); ++p) {
        if (!p->empty())
            below /= *p;
    }
    // Nothing left means the path is the folder itself, which does not count as inside.
    if (below.empty())
        return std::nullopt;
    return below;
}

bool strictly_inside(const fs::path& path, const fs::path& folder) { return path_below(path, folder).has_value(); }

}  // namespace qv::platform
