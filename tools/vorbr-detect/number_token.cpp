#include "number_token.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace vorbr::cli {

ParsedNumber parse_number(std::string_view token) {
  ParsedNumber out;
  std::string_view body = token;
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);  // from_chars refuses '+'
  if (body.empty() || body.front() == '+' || body.front() == ' ') return out;
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (end != body.data() + body.size()) return out;  // trailing text, or nothing parsed
  if (ec == std::errc::result_out_of_range) {
    out.kind = TokenKind::out_of_range;
    return out;
  }
  if (ec != std::errc()) return out;
  if (std::isnan(value)) {
    out.kind = TokenKind::nan;
  } else if (std::isinf(value)) {
    out.kind = TokenKind::infinite;
  } else {
    out.kind = TokenKind::number;
    out.value = value;
  }
  return out;
}

bool parse_count(std::string_view token, std::uint64_t& out) {
  if (token.empty() || token.front() == '-' || token.front() == '+') return false;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  return ec == std::errc() && end == token.data() + token.size();
}

std::string quote_token(std::string_view token) {
  constexpr std::size_t longest = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < token.size() && i < longest; ++i) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  if (token.size() > longest) out += "...";
  out += '"';
  return out;
}

}  // namespace vorbr::cli
