// Fuzzes the reader of candidate files (--candidates @FILE) and the map
// from the input's rows to observations used with --missing skip. Whatever
// is accepted lies in 2..n, strictly ascending; a refusal is an InputError
// with a one-line message.
//
// Input: bytes 0-1 give the number of rows (12 bits, little-endian, + 1), byte 2
// which rows hold an observation (0: all; else row r is skipped when
// (r * byte2) % 7 == 0); the file's text follows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "candidates.hpp"
#include "input_error.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "candidate reader fault: %s\n", what);
  std::abort();
}

void check_message(std::string_view message) {
  if (message.empty()) fail("refusal without a message");
  for (unsigned char c : message)
    if (c < 0x20 || c == 0x7f) fail("a message with a control byte");
}

void check_positions(const std::vector<int>& p, std::size_t n) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] < 2 || static_cast<std::size_t>(p[i]) > n) fail("position out of range");
    if (i && p[i] <= p[i - 1]) fail("positions not strictly ascending");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  using namespace vorbr::cli;
  const std::size_t row_count = (data[0] | static_cast<std::size_t>(data[1] & 0x0f) << 8) + 1;
  const std::uint8_t pattern = data[2];
  std::vector<int> rows;
  if (pattern != 0)
    for (std::size_t r = 1; r <= row_count; ++r)
      if ((r * pattern) % 7 != 0) rows.push_back(static_cast<int>(r));
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  try {
    std::istringstream in(text);
    const std::vector<int> listed = read_candidates(in, "fuzz candidates", row_count);
    check_positions(listed, row_count);
    if (pattern != 0 && !rows.empty()) {
      const std::vector<int> positions = rows_to_positions(listed, RowMap{rows, row_count}, "fuzz");
      if (positions.size() != listed.size()) fail("a listed row was lost");
      check_positions(positions, rows.size());
      for (std::size_t i = 0; i < positions.size(); ++i)
        if (rows[positions[i] - 1] != listed[i]) fail("a row mapped to another row's observation");
    }
  } catch (const InputError& e) {
    check_message(e.what());
  }
  return 0;
}
