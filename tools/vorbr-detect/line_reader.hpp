// Splits a stream into lines without holding more than one line, and
// refuses a line longer than a limit (a binary file or a runaway line
// must not take all the memory).
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <string>
#include <vector>

namespace vorbr::cli {

class LineReader {
 public:
  LineReader(std::istream& in, std::size_t longest)
      : in_(in), longest_(longest), buffer_(1 << 16) {}

  enum class Status { line, end, too_long };

  // The next line without its '\n' (and without a trailing '\r'); the
  // UTF-8 byte-order mark that spreadsheet exports put first is dropped.
  Status next(std::string& line);
  std::uint64_t number() const { return number_; }  // 1-based, of the last line returned
  // Drops what is buffered, for a stream moved to another place; the next
  // line returned is numbered last + 1.
  void restart(std::uint64_t last) {
    pos_ = size_ = 0;
    number_ = last;
  }

 private:
  bool refill();

  std::istream& in_;
  std::size_t longest_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, size_ = 0;
  std::uint64_t number_ = 0;
};

// Opens a file to read as text, or throws InputError saying why not in
// the same words for every file the tool reads: "PATH: cannot open: ..."
// or "PATH: is a directory, not a file of WHAT".
std::ifstream open_text_file(const std::string& path, const char* what);

}  // namespace vorbr::cli
