// Fuzzes the command-line tool's input reader with arbitrary text and
// column choices, and its number and candidate-spec parsers with arbitrary
// tokens. The only way to refuse is an InputError with a message; whatever
// is accepted must be a finite number (the reader refuses NaN and
// infinities by name).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "candidates.hpp"
#include "input_error.hpp"
#include "number_token.hpp"
#include "series_reader.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "reader fault: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace vorbr::cli;
  const std::uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // The column: by number (0 = default), or by the name the first line up
  // to a newline spells.
  ReadOptions choice;
  std::string_view body = text;
  if (mode % 4 == 1) {
    choice.column.index = mode / 4;
  } else if (mode % 4 == 2) {
    const std::size_t cut = text.find('\n');
    choice.column.name = std::string(text.substr(0, cut == std::string_view::npos ? 0 : cut));
    body = cut == std::string_view::npos ? text : text.substr(cut + 1);
  }
  try {
    std::istringstream in{std::string(body)};
    const Series s = read_series(in, "fuzz input", choice);
    for (double v : s.values)
      if (!std::isfinite(v)) fail("a non-finite value was accepted");
    if (s.column.empty()) fail("no column named for the messages");
  } catch (const InputError& e) {
    if (std::string_view(e.what()).empty()) fail("refusal without a message");
  }

  const ParsedNumber p = parse_number(text);
  if (p.kind == TokenKind::number && !std::isfinite(p.value))
    fail("parse_number: non-finite number");
  std::uint64_t count = 0;
  (void)parse_count(text, count);
  const std::string quoted = quote_token(text);
  for (unsigned char c : quoted)
    if (c < 0x20 || c == 0x7f) fail("quote_token let a control byte through");
  try {
    (void)parse_candidate_spec(std::string(text));
  } catch (const InputError& e) {
    if (std::string_view(e.what()).empty()) fail("refusal without a message");
  }
  return 0;
}
