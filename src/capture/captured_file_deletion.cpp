#include "capture/captured_file_deletion.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/lower_case.h"
#include "core/path_guards.h"
#include "platform/utf8.h"

namespace qv::capture {

namespace fs = std::filesystem;

namespace {

const char* const kOutsideScreenshots = "Can only delete files from screenshots directory";

// The last named component of the path as written: trailing separators and
// "." components do not count, and a root or an empty text has none.
std::optional<std::string> file_name_of(std::string_view file_path) {
    std::optional<std::string> name;
    for (const auto& component : fs::path(std::string(file_path)).relative_path()) {
        const std::string text = component.string();
        if (text.empty() || text == ".")
            continue;
        name = text;
    }
    if (name && !platform::is_valid_utf8(*name))
        return std::nullopt;
    return name;
}

bool names_a_capture_folder(std::string_view path_text) {
    const std::string lower = lower_case(path_text);
    return lower.find("screenshots") != std::string::npos || lower.find("functional") != std::string::npos;
}

// True when `path` lies strictly below `folder`, component by component.
bool lies_inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue;  // a trailing separator of the folder
        if (p == path.end() || *p != *f)
            return false;
    }
    for (; p != path.end(); ++p) {
        if (!p->empty())
            return true;
    }
    return false;
}

fs::path absolute_lexical(const fs::path& path) {
    std::error_code ignored;
    fs::path absolute = fs::absolute(path, ignored);
    if (absolute.empty())
        absolute = path;
    return absolute.lexically_normal();
}

struct Canonical {
    std::optional<fs::path> path;
    int error = 0;
};

// realpath(3) so the cause can be told apart: ENOENT means nothing exists at
// the path (also a link on the way that points nowhere).
Canonical canonical_of(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return Canonical{std::nullopt, errno};
    return Canonical{fs::path(resolved.get()), 0};
}

std::string already_gone(const std::string& name) { return "File already deleted or doesn't exist: " + name; }

}  // namespace

Result<std::string> delete_captured_file(const fs::path& screenshots_folder, std::string_view file_path) {
    QV_CHECK(validate_safe_path(file_path));
    const std::optional<std::string> name = file_name_of(file_path);
    if (!name)
        return make_error("Invalid file path");
    QV_CHECK(validate_filename(*name));
    if (!name->ends_with(".png"))
        return make_error("Only PNG files can be deleted");

    // The page names the file it found in the script's output; only files in
    // the folder the scripts write into may go, whatever the words in the path.
    const std::string path_text(file_path);
    if (!names_a_capture_folder(path_text) ||
        !lies_inside(absolute_lexical(fs::path(path_text)), absolute_lexical(screenshots_folder)))
        return make_error(kOutsideScreenshots);

    const Canonical canonical = canonical_of(path_text);
    if (!canonical.path) {
        if (canonical.error == ENOENT)
            return already_gone(*name);
        return make_error("Invalid path");
    }
    // A link inside the folder must not lead the removal's check elsewhere:
    // the resolved path has to lie inside the resolved folder as well.
    const Canonical folder = canonical_of(screenshots_folder.string());
    if (!names_a_capture_folder(platform::clean_utf8(canonical.path->string())) || !folder.path ||
        !lies_inside(*canonical.path, *folder.path))
        return make_error("Path traversal detected");

    struct stat target {};
    if (::stat(path_text.c_str(), &target) != 0) {
        if (errno == ENOENT)
            return already_gone(*name);
        return make_error(std::string("Failed to delete file: ") + std::strerror(errno));
    }
    // Only a regular file (or a link to one) is removed; unlink(2) refuses a
    // folder by itself ("Is a directory"), other kinds are refused here.
    if (!S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode))
        return make_error("Failed to delete file: Not a regular file");
    // The path as sent: a link is removed itself and its target stays.
    if (::unlink(path_text.c_str()) != 0)
        return make_error(std::string("Failed to delete file: ") + std::strerror(errno));
    return "Successfully deleted local file: " + *name;
}

}  // namespace qv::capture
