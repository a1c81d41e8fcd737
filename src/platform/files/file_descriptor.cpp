/*
 * Closes owned descriptors and turns errno values into FileError descriptions.
 */
#include "platform/files/file_descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::platform {

void FileDescriptor::reset() {
    // -1 marks no descriptor, so a second reset, or a reset after release, closes nothing.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::string FileError::text() const { return std::strerror(code); }

std::string FileError::text_with_code() const { return text() + " (os error " + std::to_string(code) + ")"; }

FileError last_file_error() { return FileError{errno}; }

}  // namespace qv::platform
