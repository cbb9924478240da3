// Fuzzes the command-line tool's input reader with arbitrary text and
// reading options (value column, time column, missing values, decimal
// comma), and its number and candidate-spec parsers with arbitrary tokens.
// The only way to refuse is an InputError with a one-line message;
// whatever is accepted must be finite numbers, with one label per value
// when there are labels and a row map that runs forward through the rows.
//
// The parallel reader must read every text as the exact reader does: the
// same values (bit for bit), labels, rows, notices, or the same message;
// the text is cut into chunks of a few bytes, on one to four threads.
//
// Input: byte 0 chooses the value column (0: default, 1 mod 4: by number
// byte0 / 4, 2 mod 4: by the name spelled by the first line), byte 1 the
// rest (bit 0: --missing skip, bit 1: --decimal-comma, bits 2-3: time
// column none / by number (byte1 >> 4) + 1 / by the name on the next
// line); the text follows.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "candidates.hpp"
#include "input_error.hpp"
#include "number_token.hpp"
#include "parallel_series_reader.hpp"
#include "series_reader.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "reader fault: %s\n", what);
  std::abort();
}

void check_one_line(std::string_view message) {
  if (message.empty()) fail("refusal without a message");
  for (unsigned char c : message)
    if (c < 0x20 || c == 0x7f) fail("a message with a control byte (a raw token?)");
}

// The text up to the first newline, and the rest after it.
std::string first_line(std::string_view& text) {
  const std::size_t cut = text.find('\n');
  if (cut == std::string_view::npos) return {};
  std::string line(text.substr(0, cut));
  text.remove_prefix(cut + 1);
  return line;
}

bool same_series(const vorbr::cli::Series& a, const vorbr::cli::Series& b) {
  return a.values.size() == b.values.size() &&
         (a.values.empty() ||
          std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0) &&
         a.column == b.column && a.labels == b.labels && a.label_column == b.label_column &&
         a.label_kind == b.label_kind && a.rows == b.rows && a.row_count == b.row_count &&
         a.value_columns == b.value_columns && a.notices == b.notices;
}

void compare_parallel(std::string_view body, const vorbr::cli::ReadOptions& options,
                      const std::optional<vorbr::cli::Series>& exact, const std::string& refusal,
                      std::size_t size) {
  using namespace vorbr::cli;
  const int threads = 1 + static_cast<int>(size % 4);
  const std::size_t chunk = 1 + (size / 4) % 24;
  try {
    const Series fast = read_series_text(body, "fuzz input", options, threads, chunk);
    if (!exact) fail("the parallel reader accepted what the exact reader refused");
    if (!same_series(fast, *exact)) fail("the parallel reader read another series");
  } catch (const InputError& e) {
    if (exact) fail("the parallel reader refused what the exact reader accepted");
    if (refusal != e.what()) fail("the parallel reader refused with another message");
  }
  double value = 0.0;
  if (plain_number(body, value)) {
    const ParsedNumber p = parse_number(body);
    if (p.kind != TokenKind::number || std::memcmp(&p.value, &value, sizeof value) != 0)
      fail("a plain number the exact parser reads otherwise");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using namespace vorbr::cli;
  const std::uint8_t mode = data[0], flags = data[1];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  ReadOptions options;
  std::string_view body = text;
  if (mode % 4 == 1) options.column.index = mode / 4;
  if (mode % 4 == 2) options.column.name = first_line(body);
  options.missing = flags & 1 ? MissingValues::skip : MissingValues::error;
  options.decimal_comma = (flags & 2) != 0;
  if ((flags >> 2) % 4 == 1) options.time_column.index = (flags >> 4) + 1u;
  if ((flags >> 2) % 4 == 2) options.time_column.name = first_line(body);
  std::optional<Series> exact;
  std::string refusal;
  try {
    std::istringstream in{std::string(body)};
    exact = read_series(in, "fuzz input", options);
    const Series& s = *exact;
    for (double v : s.values)
      if (!std::isfinite(v)) fail("a non-finite value was accepted");
    if (s.values.empty()) fail("an empty series was accepted");
    if (s.column.empty()) fail("no column named for the messages");
    if (!s.labels.empty() && s.labels.size() != s.values.size()) fail("labels and values differ");
    if (s.labels.empty() != s.label_column.empty() || s.labels.empty() != s.label_kind.empty())
      fail("labels without a column or kind, or the reverse");
    if (options.time_column.given() && s.labels.empty()) fail("the time column was dropped");
    if (s.row_count < s.values.size()) fail("more values than rows");
    if (s.rows.empty()) {
      if (s.row_count != s.values.size()) fail("rows skipped without a row map");
    } else {
      if (options.missing != MissingValues::skip) fail("rows skipped without --missing skip");
      if (s.rows.size() != s.values.size()) fail("the row map and the values differ");
      int last = 0;
      for (int r : s.rows) {
        if (r <= last || static_cast<std::size_t>(r) > s.row_count) fail("row map out of order");
        last = r;
      }
    }
    for (const std::string& note : s.notices) check_one_line(note);
  } catch (const InputError& e) {
    check_one_line(e.what());
    refusal = e.what();
  }
  compare_parallel(body, options, exact, refusal, size);

  const ParsedNumber p = parse_number(text);
  if (p.kind == TokenKind::number && !std::isfinite(p.value))
    fail("parse_number: non-finite number");
  const ParsedNumber q = parse_decimal_comma(text);
  if (q.kind == TokenKind::number && !std::isfinite(q.value))
    fail("parse_decimal_comma: non-finite number");
  (void)parse_label(text);
  std::uint64_t count = 0;
  (void)parse_count(text, count);
  const std::string quoted = quote_token(text);
  for (unsigned char c : quoted)
    if (c < 0x20 || c == 0x7f) fail("quote_token let a control byte through");
  try {
    (void)parse_candidate_spec(std::string(text));
  } catch (const InputError& e) {
    check_one_line(e.what());
  }
  return 0;
}
