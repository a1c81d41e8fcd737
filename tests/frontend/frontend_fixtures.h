#pragma once

// Small helpers of the front-end suites: a throwaway folder, files written
// into it, and the export snapshot the build packed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/temp_folder.h"
#include "support/test_env.h"

namespace qv::test {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The web export that the build packed into the executable.
inline std::filesystem::path export_snapshot() { return std::filesystem::path(qv::test::build_dir()) / "src/frontend/export"; }

// Every file of a folder: "/relative/path" -> bytes.
inline std::map<std::string, std::string> files_under(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            files["/" + std::filesystem::relative(item.path(), folder).generic_string()] = read_file(item.path());
    return files;
}

}  // namespace qv::test
