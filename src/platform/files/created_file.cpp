/*
 * Creates a file with O_EXCL below an open folder and keeps descriptors to both the folder and the
 * file. A later removal uses them to compare device and inode, and unlinks the name only while it
 * still refers to the created file.
 */
#include "platform/files/created_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/files/file_status.h"

namespace qv::platform {

Result<CreatedFile, FileError> create_exclusively_below(const FileDescriptor& folder,
                                                        const std::filesystem::path& folder_path,
                                                        std::string_view name) {
    const std::string entry(name);
    // The duplicated folder descriptor is owned by the CreatedFile and stays open after the
    // caller's descriptor closes.
    FileDescriptor own_folder(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!own_folder.valid())
        return last_file_error();
    FileDescriptor file(::openat(folder.get(), entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file.valid())
        return last_file_error();
    return CreatedFile(std::move(own_folder), entry, std::move(file), folder_path / entry);
}

void CreatedFile::remove_if_still_ours() const {
    const auto created = status_of(m_file);
    const auto now = status_below(m_folder, m_name, Links::NotFollowed);
    // If either status fails, as when the entry is already gone, nothing is removed.
    if (created && now && now->same_file_as(*created))
        ::unlinkat(m_folder.get(), m_name.c_str(), 0);
}

}  // namespace qv::platform
