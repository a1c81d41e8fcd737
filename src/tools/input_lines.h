#pragma once

// A descriptor read in large blocks and cut into lines, each handed out in
// place, never copied. The memory is one private mapping that grows in place
// (its pages are moved, not copied) and asks for huge pages: on a virtual
// machine the first touch of every 4 KiB page is a fault, and a 70 MB request
// line in small pages costs more in faults than in reading.
#include <cstddef>
#include <optional>
#include <string_view>

namespace qv::tools {

class InputLines {
public:
    explicit InputLines(int fd) : m_fd(fd) {}
    ~InputLines();
    InputLines(const InputLines&) = delete;
    InputLines& operator=(const InputLines&) = delete;

    // The next line without its "\n" and a final "\r" (a last line without
    // "\n" is a line too), or nothing at the end of the input. The view stays
    // valid until the next call.
    std::optional<std::string_view> next();

private:
    bool fill();
    void resize_mapping(std::size_t capacity);

    int m_fd;
    char* m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_end = 0;      // bytes held
    std::size_t m_start = 0;    // where the next line begins
    std::size_t m_scanned = 0;  // no "\n" from m_start up to here
    bool m_eof = false;
};

}  // namespace qv::tools
