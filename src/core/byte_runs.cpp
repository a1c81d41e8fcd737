#include "core/byte_runs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/memory_hints.h"

namespace qv::core {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Room for `more` bytes after those `bytes` holds. It grows four times over
// into memory that asks for huge pages, so that a 100 MB run is copied a few
// times in all and its memory takes few first-touch faults.
void make_room(std::vector<std::uint8_t>& bytes, std::size_t more) {
    const std::size_t needed = bytes.size() + more;
    if (needed <= bytes.capacity())
        return;
    const std::size_t capacity = std::max(needed, 4 * bytes.capacity());
    std::vector<std::uint8_t> bigger;
    bigger.reserve(capacity);
    platform::prefer_huge_pages(bigger.data(), capacity);
    bigger.assign(bytes.begin(), bytes.end());
    bytes.swap(bigger);
}

}  // namespace

std::string written_text(std::string_view text, std::span<const ByteRun> runs, std::size_t from, std::size_t to) {
    static const auto kNumbers = [] {
        std::array<std::string, 256> numbers;
        for (std::size_t i = 0; i < numbers.size(); ++i)
            numbers[i] = std::to_string(i) + ",";
        return numbers;
    }();
    to = std::min(to, text.size());
    std::size_t length = to - from;
    for (const ByteRun& run : runs)
        if (run.at > from && run.at <= to)
            length += run.bytes.size() * 4;
    std::string out;
    out.reserve(length);
    std::size_t copied = from;
    for (const ByteRun& run : runs) {
        if (run.at <= from || run.at > to)
            continue;
        out.append(text.substr(copied, run.at - copied));
        for (const std::uint8_t byte : run.bytes)
            out.append(kNumbers[byte]);
        copied = run.at;
    }
    out.append(text.substr(copied, to - copied));
    return out;
}

std::size_t ByteRunReader::read(char* line, std::size_t kept, std::size_t from, std::size_t to) {
    // Written behind where it reads: what is kept never outruns what is read.
    char* w = line + kept;
    const char* p = line + from;
    const char* const end = line + to;
    while (p < end) {
        if (m_taking && m_state == State::RunStart) {
            p = take_numbers(p, end);
        } else if (m_state == State::Text || m_state == State::String) {
            // Up to the next character that changes the state, in one go.
            const char* stop = p;
            if (m_state == State::Text)
                while (stop < end && *stop != '"' && *stop != '[')
                    ++stop;
            else
                while (stop < end && *stop != '"' && *stop != '\\')
                    ++stop;
            if (w != p)
                std::memmove(w, p, static_cast<std::size_t>(stop - p));
            w += stop - p;
            p = stop;
        }
        if (p == end)
            break;
        const char c = *p++;
        switch (m_state) {
        case State::Text:
            *w++ = c;
            if (c == '"') {
                m_state = State::String;
            } else if (c == '[') {
                m_state = State::RunStart;
                m_run_start = static_cast<std::size_t>(w - line);
            }
            continue;
        case State::String:
            *w++ = c;
            if (c == '\\')
                m_state = State::Escape;
            else if (c == '"')
                m_state = State::Text;
            continue;
        case State::Escape:
            *w++ = c;
            m_state = State::String;
            continue;
        case State::RunStart:
            if (is_digit(c)) {
                *w++ = c;
                m_value = static_cast<unsigned>(c - '0');
                m_digits = 1;
                m_state = State::Number;
                continue;
            }
            break;
        case State::Number:
            if (is_digit(c) && m_value != 0 && m_digits < 3 && m_value * 10 + static_cast<unsigned>(c - '0') <= 255) {
                *w++ = c;
                m_value = m_value * 10 + static_cast<unsigned>(c - '0');
                ++m_digits;
                continue;
            }
            if (c == ',') {
                if (m_taking) {
                    w -= m_digits;  // the number's digits were kept only until its comma came
                    make_room(m_runs.back().bytes, 1);
                    m_runs.back().bytes.push_back(static_cast<std::uint8_t>(m_value));
                } else {
                    *w++ = c;
                    if (static_cast<std::size_t>(w - line) - m_run_start >= kRunFrom)
                        w = line + start_taking(line, static_cast<std::size_t>(w - line));
                }
                m_state = State::RunStart;
                continue;
            }
            break;
        }
        // The run ends before `c` (white space, "]", a fraction, a fourth
        // digit...): what follows stays text, and `c` is read again as text.
        m_taking = false;
        m_state = State::Text;
        --p;
    }
    return static_cast<std::size_t>(w - line);
}

// Whole numbers with their commas read straight into the run's bytes, in a
// tight loop; stops before anything else and where the block may cut a
// number, which the general loop then reads.
const char* ByteRunReader::take_numbers(const char* p, const char* end) {
    std::vector<std::uint8_t>& bytes = m_runs.back().bytes;
    // Each number takes two characters at least, with its comma.
    const std::size_t held = bytes.size();
    const std::size_t most = static_cast<std::size_t>(end - p) / 2;
    make_room(bytes, most);
    bytes.resize(held + most);
    std::uint8_t* out = bytes.data() + held;
    const auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; };
    while (end - p >= 4) {
        const unsigned first = digit(p[0]);
        if (first > 9)
            break;
        if (p[1] == ',') {
            *out++ = static_cast<std::uint8_t>(first);
            p += 2;
            continue;
        }
        const unsigned second = digit(p[1]);
        if (first == 0 || second > 9)
            break;
        if (p[2] == ',') {
            *out++ = static_cast<std::uint8_t>(first * 10 + second);
            p += 3;
            continue;
        }
        const unsigned third = digit(p[2]);
        if (third > 9 || p[3] != ',')
            break;
        const unsigned value = first * 100 + second * 10 + third;
        if (value > 255)
            break;
        *out++ = static_cast<std::uint8_t>(value);
        p += 4;
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return p;
}

// The run's kept text ("0,17,255,...") becomes its bytes; answers the new
// end of what is kept (just after the "[").
std::size_t ByteRunReader::start_taking(char* line, std::size_t kept) {
    ByteRun run{m_run_start, {}};
    make_room(run.bytes, kRunFrom);
    unsigned value = 0;
    for (const char* p = line + m_run_start; p < line + kept; ++p) {
        if (*p == ',') {
            run.bytes.push_back(static_cast<std::uint8_t>(value));
            value = 0;
        } else {
            value = value * 10 + static_cast<unsigned>(*p - '0');
        }
    }
    m_runs.push_back(std::move(run));
    m_taking = true;
    return m_run_start;
}

std::vector<ByteRun> ByteRunReader::end_line() {
    m_state = State::Text;
    m_taking = false;
    return std::exchange(m_runs, {});
}

}  // namespace qv::core
