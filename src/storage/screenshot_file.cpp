#include "storage/screenshot_file.h"

#include <cerrno>

#include "platform/files/file_opening.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/folder_walk.h"

namespace qv::storage {

Result<std::string> read_screenshot_file(const std::filesystem::path& screenshots_folder, std::string_view path) {
    auto folder = platform::resolve(screenshots_folder);
    if (!folder)
        return make_error("the screenshots folder " + screenshots_folder.string() +
                          " is not available: " + folder.error().text_with_code());
    auto target = platform::resolve(std::string(path));
    if (!target)
        return make_error(target.error().text_with_code());
    const std::optional<std::filesystem::path> below = platform::path_below(*target, *folder);
    if (!below)
        return make_error("the file is not inside the screenshots folder " + folder->string());

    // Opened from the folder by descriptors, through no link: a folder on the
    // way replaced by a link after the check leads nowhere else; nor may a
    // link swapped in for the file itself, and a FIFO swapped in does not
    // stall the call.
    auto opened = platform::open_folder(*folder);
    if (!opened)
        return make_error(opened.error().text_with_code());
    auto file = platform::open_below(*opened, *below);
    if (!file) {
        if (file.error().code == ENOTDIR)
            return make_error("the file is not inside the screenshots folder " + folder->string());
        return make_error(file.error().text_with_code());
    }
    auto status = platform::status_of(*file);
    if (!status)
        return make_error(status.error().text_with_code());
    if (status->kind != platform::FileKind::Regular)
        return make_error("not a regular file");
    auto content = platform::read_whole_file(*file);
    if (!content)
        return make_error(content.error().text_with_code());
    return std::move(content).value();
}

std::optional<std::string> screenshot_file_name(std::string_view path) {
    // Components as a path library sees them: empty ones and "." are no
    // names; ".." is a name of nothing.
    std::optional<std::string_view> last;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != ".")
            last = component;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    if (!last || *last == "..")
        return std::nullopt;
    return std::string(*last);
}

}  // namespace qv::storage
