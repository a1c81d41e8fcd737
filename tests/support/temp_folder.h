#pragma once

// A fresh 0700 folder under /tmp (where a test may open the way for another
// user), its path with links resolved, removed with everything in it when
// the object goes.
#include <filesystem>
#include <string>

namespace qv::test {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "qv-test-");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return std::filesystem::path(m_path) / relative;
    }

    // Writes a whole file below the folder, making its folders.
    void write(const std::filesystem::path& relative, const std::string& bytes) const;

private:
    std::string m_path;
};

}  // namespace qv::test
