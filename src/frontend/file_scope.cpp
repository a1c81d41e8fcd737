/*
 * Decides whether an absolute path lies strictly beneath one of the scope's folders. Each folder
 * is compared twice, once against the lexically normalised path and once against the path with its
 * existing part's links resolved. The first folder that admits the path in both senses passes it,
 * and no match means refusal.
 */
#include "frontend/file_scope.h"

#include <filesystem>

#include "platform/files/file_paths.h"
#include "platform/text_head.h"

namespace qv::frontend {

namespace fs = std::filesystem;

namespace {

// An empty result means resolution failed: the path being checked is then refused and a folder is
// skipped.
fs::path resolved(const fs::path& path) { return platform::resolve_existing_part(path).value_or(fs::path()); }

}  // namespace

Status FileScope::check(std::string_view path) const {
    const auto refuse = [&] { return make_error("forbidden path: " + platform::short_head(path)); };
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return refuse();
    const fs::path given(path);
    if (!given.is_absolute())
        return refuse();
    const fs::path lexical = given.lexically_normal();
    const fs::path physical = resolved(given);
    if (physical.empty())
        return refuse();
    for (const auto& folder : m_folders) {
        const fs::path base(folder);
        const fs::path base_lexical = base.lexically_normal();
        const fs::path base_physical = resolved(base);
        if (base_physical.empty())
            continue;
        // Strictly beneath: the folder itself is not part of "<folder>/**".
        const bool lexically_inside =
            platform::strictly_inside(lexical, base_lexical) || platform::strictly_inside(lexical, base_physical);
        if (lexically_inside && platform::strictly_inside(physical, base_physical))
            return Ok{};
    }
    return refuse();
}

}  // namespace qv::frontend
