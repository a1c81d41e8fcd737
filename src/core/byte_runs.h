#pragma once

// A call's byte arrays read into bytes while its text is still arriving.
// A 100 MB upload comes as a line of some 355 MB; held whole before it is
// read, the line and its bytes together take more memory than the bytes
// alone ever need, and most of the time goes into touching that memory
// for the first time. The line's reader instead hands each block to a
// ByteRunReader, which takes the long runs of numbers out of it as bytes, so
// that only a block of text and what is left of the line are held.
//
// Only text that can be written back exactly is taken out: the numbers of
// an array from its "[" on, each a plain integer 0-255 (digits only, no
// leading zero) followed by its comma, with no white space. Whatever the
// line turns out to be, the text as written can be made again from what is
// left of it and its runs, so a line that is no request is read as written
// and refused with the same text as ever.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::core {

// The first numbers of a byte array, each written with its comma
// ("0,17,255,"), taken out of a call's text. `at` is where they stood in what
// is left of the text: just after the array's "[".
struct ByteRun {
    std::size_t at = 0;
    std::vector<std::uint8_t> bytes;
};

// What is left of a call's text, and the runs taken out of it in the order
// they stood (read_call_json and member_text read it as the text written).
struct CallText {
    std::string_view text;
    std::span<ByteRun> runs;
};

// The text as written: `text[from, to)` with the runs that stood in it put back.
std::string written_text(std::string_view text, std::span<const ByteRun> runs, std::size_t from = 0,
                         std::size_t to = std::string_view::npos);

// Takes the runs out of one line after another, a block at a time. A run
// is taken out once its text is this long; a shorter array stays text.
class ByteRunReader {
public:
    static constexpr std::size_t kRunFrom = 64 * 1024;

    // Reads `line[from, to)`, the next text of the line that begins at
    // `line`, of which `line[0, kept)` is what was kept so far (kept <= from;
    // what lies between was taken out). Writes what it keeps of the new text
    // in place, right after `line[0, kept)`, and answers the new end of what
    // is kept; the caller keeps `line[0, end)` for the next block.
    std::size_t read(char* line, std::size_t kept, std::size_t from, std::size_t to);

    // The runs of the line just read, in the order they stood; the reader
    // starts afresh for the next line.
    std::vector<ByteRun> end_line();

private:
    enum class State {
        Text,      // outside strings, no run going on
        String,    // inside a string
        Escape,    // just after a backslash inside a string
        RunStart,  // just after "[" or a number's comma: a number may follow
        Number,    // inside a number of a run
    };

    const char* take_numbers(const char* p, const char* end);
    std::size_t start_taking(char* line, std::size_t kept);

    State m_state = State::Text;
    std::size_t m_run_start = 0;  // in what is kept: just after the run's "["
    // The run's numbers go into m_runs.back() as they are read, their text
    // no longer kept.
    bool m_taking = false;
    unsigned m_value = 0;   // the number read so far (its digits are kept)
    unsigned m_digits = 0;
    std::vector<ByteRun> m_runs;
};

}  // namespace qv::core
