#pragma once

// A descriptor read in large blocks and cut into lines, each handed out in
// place, never copied. The memory is one private mapping that grows in place
// (its pages are moved, not copied) and asks for huge pages: on a virtual
// machine the first touch of every 4 KiB page is a fault, and a 70 MB request
// line in small pages costs more in faults than in reading.
//
// Each block is read through a ByteRunReader as it comes in: the long runs
// of a byte array's numbers leave the text as bytes, so a line that is
// mostly such an array is held as its bytes and a block of text.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/byte_runs.h"

namespace qv::tools {

class InputLines {
public:
    explicit InputLines(int fd);
    ~InputLines();
    InputLines(const InputLines&) = delete;
    InputLines& operator=(const InputLines&) = delete;

    // The next line without its "\n" and a final "\r" (a last line without
    // "\n" is a line too), with the runs taken out of it, or nothing at the
    // end of the input. The text and the runs stay valid until the next call.
    std::optional<core::CallText> next();

private:
    bool fill();
    void resize_mapping(std::size_t capacity);

    int m_fd;
    char* m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_end = 0;      // bytes held
    std::size_t m_start = 0;    // where the next line begins
    std::size_t m_scanned = 0;  // no "\n" from m_start up to here, and read by m_reader
    std::size_t m_kept = 0;     // the end of what is kept of the line from m_start
    bool m_eof = false;
    core::ByteRunReader m_reader;
    std::vector<core::ByteRun> m_runs;  // of the line last handed out
};

}  // namespace qv::tools
