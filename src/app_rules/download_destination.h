#pragma once

// Where a download of the page is saved: a file of its own in the user's
// download folder, never one that is already there. The name the page
// suggests is kept when it is free; otherwise " (1)", " (2)", … go before its
// extension ("error_map (1).png"). The file is created here, exclusively, so
// two downloads of one name at once still get two files, and a link or file
// already at a name is never written through.
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "platform/files/created_file.h"

namespace qv::app {

// The user's download folder, else the home folder (either may be null).
std::string download_folder(const char* user_download_dir, const char* home_dir);

// The suggested name as one file name: its last path component, control
// characters dropped; "download" when nothing usable is left.
std::string download_file_name(std::string_view suggested);

// The name with " (n)" before its extension; n = 0 is the name itself.
std::string numbered_file_name(std::string_view name, unsigned n);

// A new, empty file created for one download. Its descriptor stays open
// while the download runs, so the file keeps its identity (an inode is not
// reused while open) and a failed download removes only this file.
class ReservedFile {
public:
    explicit ReservedFile(platform::CreatedFile file) : m_file(std::move(file)), m_path(m_file.path().string()) {}

    const std::string& path() const { return m_path; }
    // Removes the file if what is at its path is still the file created.
    void release() const { m_file.remove_if_still_ours(); }

private:
    platform::CreatedFile m_file;
    std::string m_path;
};

// Creates the first free numbered form of `name` in `folder` (made when it
// is missing).
Result<ReservedFile> reserve_download_file(const std::string& folder, std::string_view name);

}  // namespace qv::app
