#include "capture/captured_file_deletion.h"

#include <cerrno>
#include <optional>

#include "core/path_guards.h"
#include "platform/files/file_opening.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/folder_walk.h"
#include "platform/text_head.h"
#include "platform/unicode_case.h"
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
    const std::string lower = platform::unicode_lower(path_text);
    return lower.find("screenshots") != std::string::npos || lower.find("functional") != std::string::npos;
}

std::string already_gone(const std::string& name) {
    return "File already deleted or doesn't exist: " + platform::short_head(name);
}

}  // namespace

Result<std::string> delete_captured_file(const fs::path& screenshots_folder, std::string_view file_path) {
    QV_CHECK(core::validate_safe_path(file_path));
    const std::optional<std::string> name = file_name_of(file_path);
    if (!name)
        return make_error("Invalid file path");
    QV_CHECK(core::validate_filename(*name));
    if (!name->ends_with(".png"))
        return make_error("Only PNG files can be deleted");

    // The page names the file it found in the script's output; only files in
    // the folder the scripts write into may go, whatever the words in the path.
    const std::string path_text(file_path);
    const std::optional<fs::path> below =
        platform::path_below(platform::absolute_lexical(fs::path(path_text)),
                             platform::absolute_lexical(screenshots_folder));
    if (!names_a_capture_folder(path_text) || !below)
        return make_error(kOutsideScreenshots);

    const auto canonical = platform::resolve(path_text);
    if (!canonical) {
        if (canonical.error().code == ENOENT)
            return already_gone(*name);
        return make_error("Invalid path");
    }
    // A link inside the folder must not lead the removal's check elsewhere:
    // the resolved path has to lie inside the resolved folder as well.
    const auto folder = platform::resolve(screenshots_folder);
    if (!names_a_capture_folder(platform::clean_utf8(canonical->string())) || !folder ||
        !platform::strictly_inside(*canonical, *folder))
        return make_error("Path traversal detected");

    // What was checked is what is removed: the folder is opened once and the
    // walk to the file's own folder follows no link, so a folder on the way
    // swapped for a link after the checks leads nowhere else.
    const auto opened = platform::open_folder(*folder);
    if (!opened)
        return opened.error().code == ENOENT ? Result<std::string>(already_gone(*name)) : make_error("Invalid path");
    const auto entry = platform::walk_below(*opened, *below);
    if (!entry) {
        if (entry.error().code == ENOENT)
            return already_gone(*name);
        return make_error(entry.error().code == ENOTDIR ? "Path traversal detected" : "Invalid path");
    }
    const auto target = platform::status_below(entry->folder, entry->name, platform::Links::Followed);
    if (!target) {
        if (target.error().code == ENOENT)
            return already_gone(*name);
        return with_context("Failed to delete file", target.error());
    }
    // Only a regular file (or a link to one) is removed; removal refuses a
    // folder by itself ("Is a directory"), other kinds are refused here.
    if (target->kind != platform::FileKind::Regular && target->kind != platform::FileKind::Folder)
        return make_error("Failed to delete file: Not a regular file");
    // The entry itself: a link is removed and its target stays.
    QV_CHECK_CONTEXT(platform::remove_entry(*entry), "Failed to delete file");
    return "Successfully deleted local file: " + *name;
}

}  // namespace qv::capture
