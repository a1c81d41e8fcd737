#pragma once

// The one owned descriptor type: a file, folder or socket descriptor that is
// closed when its owner goes, moved but never copied.
#include <string>
#include <utility>

namespace qv::platform {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset();

private:
    int m_fd = -1;
};

// A file-system call that failed, as the system's error number.
struct FileError {
    int code = 0;
    // The system's description ("No such file or directory").
    std::string text() const;
    // The description and the number: "No such file or directory (os error 2)".
    std::string text_with_code() const;
};

// The current error number as a FileError.
FileError last_file_error();

}  // namespace qv::platform
