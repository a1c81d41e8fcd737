#include "input_lines.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace qv::tools {

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Kept for the next line; the memory of a longer one is given back once it
// has been read.
constexpr std::size_t kKept = std::size_t{128} << 20;

}  // namespace

InputLines::InputLines(int fd) : m_fd(fd) {
    // A pipe holds 64 KiB unless asked for more: a writer of a 355 MB line
    // would wait for this reader thousands of times, each wait a trip
    // through the scheduler of a busy machine. Only a wish: a descriptor
    // that is no pipe, or a pipe at the user's limit, stays as it is.
    ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kBlock));
}

InputLines::~InputLines() {
    if (m_data != nullptr)
        ::munmap(m_data, m_capacity);
}


void InputLines::resize_mapping(std::size_t capacity) {
    capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    void* data = m_data == nullptr
                     ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                     : ::mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    // Only a hint: where the kernel has no huge page, small ones serve.
    ::madvise(data, capacity, MADV_HUGEPAGE);
    m_data = static_cast<char*>(data);
    m_capacity = capacity;
}

std::optional<core::CallText> InputLines::next() {
    m_runs.clear();
    const auto line = [this](std::size_t start, std::size_t end) {
        if (end > start && m_data[end - 1] == '\r')
            --end;
        m_runs = m_reader.end_line();
        return core::CallText{std::string_view(m_data + start, end - start), m_runs};
    };
    while (true) {
        const void* newline = m_scanned < m_end ? std::memchr(m_data + m_scanned, '\n', m_end - m_scanned) : nullptr;
        const std::size_t to =
            newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - m_data) : m_end;
        if (to > m_scanned)
            m_kept = m_start + m_reader.read(m_data + m_start, m_kept - m_start, m_scanned - m_start, to - m_start);
        m_scanned = to;
        if (newline != nullptr) {
            const std::size_t start = m_start;
            const std::size_t end = m_kept;
            m_start = m_scanned = m_kept = to + 1;
            return line(start, end);
        }
        // What is kept of the unfinished line moves to the front before more
        // is read.
        const std::size_t held = m_kept - m_start;
        if (m_start > 0 && held > 0)
            std::memmove(m_data, m_data + m_start, held);
        m_end = m_scanned = m_kept = held;
        m_start = 0;
        if (m_capacity > kKept && held < kBlock)
            resize_mapping(kBlock + held);  // shrinks in place, the bytes held stay
        if (!fill()) {
            if (m_end == 0)
                return std::nullopt;
            m_start = m_scanned = m_kept = m_end;
            return line(0, m_end);  // a last line without "\n"
        }
    }
}

bool InputLines::fill() {
    if (m_eof)
        return false;
    // Grows by half, not by doubling: a 70 MB line needs no 128 MB mapping.
    if (m_capacity - m_end < kBlock)
        resize_mapping(std::max(m_end + kBlock, m_end + m_end / 2));
    while (true) {
        const ssize_t got = ::read(m_fd, m_data + m_end, m_capacity - m_end);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_eof = true;
            return false;
        }
        m_end += static_cast<std::size_t>(got);
        return true;
    }
}

}  // namespace qv::tools
