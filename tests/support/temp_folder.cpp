/*
 * Makes a per-object folder under /tmp, writes files below it, and removes the whole tree on
 * destruction; m_path stays empty when mkdtemp fails, so the destructor then does nothing.
 */
#include "support/temp_folder.h"

#include <sys/stat.h>

#include <fstream>

namespace qv::test {

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return;
    ::chmod(pattern.c_str(), 0700);
    std::error_code failed;
    const auto resolved = std::filesystem::canonical(pattern, failed);
    // If resolving links fails, the name mkdtemp produced is kept as is.
    m_path = failed ? pattern : resolved.string();
}

void TempFolder::write(const std::filesystem::path& relative, const std::string& bytes) const {
    const std::filesystem::path file = *this / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TempFolder::~TempFolder() {
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

}  // namespace qv::test
