#pragma once

// A new file created below an open folder, exclusively, and removed again
// only while it is still the one created.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/files/file_descriptor.h"

namespace qv::platform {

// Holds the new file's descriptor (so its identity cannot be reused while
// it is held) and the folder's (so removal happens in that folder, whatever
// its path names by then).
class CreatedFile {
public:
    CreatedFile(FileDescriptor folder, std::string name, FileDescriptor file, std::filesystem::path path)
        : m_folder(std::move(folder)), m_name(std::move(name)), m_file(std::move(file)), m_path(std::move(path)) {}

    // The folder's path joined with the name, as it was at creation.
    const std::filesystem::path& path() const { return m_path; }
    const FileDescriptor& descriptor() const { return m_file; }

    // Removes the entry if what is at the name now is still this file; a
    // file put there by someone else is left alone.
    void remove_if_still_ours() const;

private:
    FileDescriptor m_folder;
    std::string m_name;
    FileDescriptor m_file;
    std::filesystem::path m_path;
};

// Creates `name` in `folder` (opened from `folder_path`) for writing, mode
// 0644. Fails with EEXIST on anything already at the name, a link included,
// so nothing there is replaced or written through.
Result<CreatedFile, FileError> create_exclusively_below(const FileDescriptor& folder,
                                                        const std::filesystem::path& folder_path,
                                                        std::string_view name);

}  // namespace qv::platform
