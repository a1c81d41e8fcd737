#pragma once

// A file-system scope of the page's shell permissions: a list of allowed
// folders, each admitting every file and folder beneath it at any depth
// (the pattern "<folder>/**"). There are no denied patterns.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qv::frontend {

class FileScope {
public:
    FileScope() = default;
    explicit FileScope(std::vector<std::string> folders) : m_folders(std::move(folders)) {}

    // Passes when the path lies beneath one of the folders. The path must be
    // absolute; it is judged both lexically normalised and with its links
    // resolved (for the part that exists), and must lie inside the scope
    // either way, so neither ".." nor a link can lead out of it.
    // Refusal: "forbidden path: " + path.
    Status check(std::string_view path) const;

    const std::vector<std::string>& folders() const { return m_folders; }

private:
    std::vector<std::string> m_folders;
};

}  // namespace qv::frontend
