// Reads a series from text held in memory on several threads. Once the
// exact reader (series_reader.hpp) has met the first lines and knows that a
// line of one plain number only appends a value, the rest of the text is
// cut at line ends into one chunk a thread, and each chunk is parsed
// straight into its place in the values with std::from_chars. A line the
// fast checks refuse (a comment, a blank line, a missing value, a comma, a
// carriage return, a second column, anything unusual) hands its chunk to
// the exact reader from that line on, told of every row read before it,
// so the values, notices, messages and line numbers are those of
// read_series on the same text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "series_reader.hpp"

namespace vorbr::cli {

// Bytes of text below which one thread reads the rest, and the least a
// thread's chunk holds.
inline constexpr std::size_t parallel_chunk_bytes = std::size_t{1} << 16;

// threads: at most this many (0: one a core). chunk_bytes: see above (the
// fuzz target makes it small, to cut short texts into many chunks).
Series read_series_text(std::string_view text, const std::string& source,
                        const ReadOptions& options, int threads,
                        std::size_t chunk_bytes = parallel_chunk_bytes);

// The same for a file, read whole into memory first (on several threads
// when it is a regular file), and for standard input. Throw InputError as
// open_text_file and read_series do.
Series read_series_file(const std::string& path, const ReadOptions& options, int threads);
Series read_series_stdin(const std::string& source, const ReadOptions& options, int threads);

// The first `size` bytes of the open file fd, read on up to `threads`
// threads. Throws InputError, naming path, when a read fails or the file
// ends before `size` bytes (it was cut short since it was measured).
std::unique_ptr<char[]> read_file_bytes(int fd, std::size_t size, const std::string& path,
                                        int threads);

// A line the fast checks take: one number in plain decimal or scientific
// notation ("-1.5", "2e-3", ".5"), finite, nothing else. Its value.
bool plain_number(std::string_view line, double& value);

}  // namespace vorbr::cli
