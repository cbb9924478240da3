// Reading one number from a text field. Kept apart from the reader so the
// candidate file and the option parser accept numbers the same way.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorbr::cli {

enum class TokenKind { number, not_a_number, nan, infinite, out_of_range };

struct ParsedNumber {
  TokenKind kind = TokenKind::not_a_number;
  double value = 0.0;
};

// Decimal or scientific notation with an optional sign; the whole token
// must be used. "nan" and "inf" are recognised so they can be refused by
// name instead of as "not a number".
ParsedNumber parse_number(std::string_view token);

// A whole non-negative decimal integer that fits in 64 bits.
bool parse_count(std::string_view token, std::uint64_t& out);

// Quotes the token for a message, shortened and with control bytes shown
// as '?', so that a binary file cannot garble the terminal.
std::string quote_token(std::string_view token);

}  // namespace vorbr::cli
