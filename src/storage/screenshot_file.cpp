#include "storage/screenshot_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qv::storage {

namespace {

std::string system_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

Result<std::string> canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return make_error(system_error(errno));
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool lies_inside(std::string_view path, std::string_view folder) {
    if (folder == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Where the open descriptor really points, as the kernel sees it.
Result<std::string> opened_path(int fd) {
    std::vector<char> buffer(PATH_MAX + 1);
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const auto length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0)
        return make_error(system_error(errno));
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

Result<std::string> read_screenshot_file(const std::filesystem::path& screenshots_folder, std::string_view path) {
    auto folder = canonical(screenshots_folder.string());
    if (!folder)
        return make_error("the screenshots folder " + screenshots_folder.string() +
                          " is not available: " + folder.error().message);
    QV_TRY(const std::string target, canonical(std::string(path)));
    if (!lies_inside(target, *folder))
        return make_error("the file is not inside the screenshots folder " + *folder);

    // O_NONBLOCK: a FIFO swapped in after the check must not stall the call;
    // O_NOFOLLOW: nor may a link swapped in for the file itself.
    const FileDescriptor file(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0)
        return make_error(system_error(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return make_error(system_error(errno));
    if (!S_ISREG(info.st_mode))
        return make_error("not a regular file");
    // A folder on the way may have been replaced by a link between the
    // check and the open: check again what was actually opened.
    QV_TRY(const std::string opened, opened_path(file.get()));
    if (!lies_inside(opened, *folder))
        return make_error("the file is not inside the screenshots folder " + *folder);

    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const auto count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return make_error(system_error(errno));
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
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
