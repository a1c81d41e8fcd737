#include "frontend/file_scope.h"

#include <filesystem>

namespace qv::frontend {

namespace fs = std::filesystem;

namespace {

// Strictly beneath: the folder itself is not part of "<folder>/**".
bool beneath(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue;  // a trailing "/" of the folder
        if (p == path.end() || *p != *f)
            return false;
    }
    for (; p != path.end(); ++p)
        if (!p->empty())
            return true;
    return false;
}

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    auto result = fs::weakly_canonical(path, ec);
    return ec ? fs::path() : result;
}

}  // namespace

Status FileScope::check(std::string_view path) const {
    const auto refuse = [&] { return make_error("forbidden path: " + std::string(path)); };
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
        const bool lexically_inside = beneath(lexical, base_lexical) || beneath(lexical, base_physical);
        if (lexically_inside && beneath(physical, base_physical))
            return Ok{};
    }
    return refuse();
}

}  // namespace qv::frontend
