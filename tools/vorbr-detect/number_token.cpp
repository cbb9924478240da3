/*
 * Turns text fields into numbers, counts and sortable row labels, and quotes bad ones for
 * messages. parse_number and parse_label start from a refused result and fill it in only once the
 * whole token has been accepted, so an early return means refusal. The digit helpers move a shared
 * position along the token, and the date parsers check at the end that it has reached the last
 * byte. A label carries one key for each reading of a slashed date, and LabelOrder follows both
 * readings down a column until one or both drop out.
 */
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
  // One sign only: "+-5" is not -5.
  if (body.empty() || body.front() == '+' || (body.front() == '-' && token.front() == '+') ||
      body.front() == ' ')
    return out;
  double value = 0.0;
  // from_chars ignores the locale, so the decimal point is '.' everywhere. The general format has
  // no hexadecimal: "0x10" stops after the 0 and is refused for its trailing text.
  const auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Tested before the range error, so "1e999" is out of range but "1e999x" is simply not a number.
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

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only `a` is folded, and only its ASCII letters, so `b` must be given in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Reads exactly `width` digits at `at`; false when they are not there.
bool digits(std::string_view s, std::size_t& at, std::size_t width, int& out) {
  // `at` moves only on success, but `out` may hold a partial value after a failure.
  if (at + width > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < width; ++i) {
    if (!is_digit(s[at + i])) return false;
    out = out * 10 + (s[at + i] - '0');
  }
  at += width;
  return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // Counts years from March, which puts the leap day at the end of the year. For 1970-01-01 this
  // gives year 1969, era 4, year of era 369, day of year 306 and day of era 135080; 4 * 146097 +
  // 135080 - 719468 is 0.
  y -= m <= 2;
  // Division truncates towards zero, so a negative year is shifted to round down: January of year
  // 0 becomes year -1, era -1, year of era 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool valid_date(int y, int m, int d) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes the table below.
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// One or two digits at `at`.
bool one_or_two_digits(std::string_view s, std::size_t& at, int& out) {
  // A third digit is left unread, and the caller, expecting a slash there, refuses the token.
  if (at >= s.size() || !is_digit(s[at])) return false;
  out = s[at++] - '0';
  if (at < s.size() && is_digit(s[at])) out = out * 10 + (s[at++] - '0');
  return true;
}

// "31/01/2024" or "1/31/2024": both readings, day first and month first.
ParsedLabel slash_date(std::string_view token) {
  ParsedLabel out;
  std::size_t at = 0;
  int a = 0, b = 0, y = 0;
  if (!one_or_two_digits(token, at, a) || at >= token.size() || token[at++] != '/' ||
      !one_or_two_digits(token, at, b) || at >= token.size() || token[at++] != '/' ||
      !digits(token, at, 4, y) || at != token.size())
    return out;
  // "31/01/2024" is valid only day first, since there is no month 31; "03/04/2024" is valid both
  // ways, as 3 April and as 4 March. A reading that is no date gets key 0, which means nothing
  // without its flag.
  out.day_first = valid_date(y, b, a);
  out.month_first = valid_date(y, a, b);
  if (!out.day_first && !out.month_first) return out;
  out.kind = LabelKind::date;
  const auto seconds = [&](int m, int d) {
    return static_cast<long double>(days_from_civil(y, m, d)) * 86400;
  };
  out.key = out.day_first ? seconds(b, a) : 0;
  out.month_first_key = out.month_first ? seconds(a, b) : 0;
  return out;
}

}  // namespace

bool is_missing_token(std::string_view token) {
  return token.empty() || equals_ignoring_case(token, "na") || equals_ignoring_case(token, "nan") ||
         equals_ignoring_case(token, "null");
}

CommaShape comma_shape(std::string_view token) {
  const std::size_t comma = token.find(',');
  if (comma == std::string_view::npos) return CommaShape::none;
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
  const std::size_t int_start = i;
  while (i < token.size() && is_digit(token[i])) ++i;
  const std::size_t int_digits = i - int_start;
  // The digits must run right up to the first comma: ",5" has none, and "1.5,2" stops at the
  // point.
  if (int_digits == 0 || i != comma) return CommaShape::other;
  ++i;
  const std::size_t frac_start = i;
  while (i < token.size() && is_digit(token[i])) ++i;
  const std::size_t frac_digits = i - frac_start;
  if (frac_digits == 0) return CommaShape::other;
  // An exponent rules out the thousands reading, so "1,234e3" is decimal where "1,234" is
  // ambiguous.
  bool exponent = false;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
    const std::size_t exp_start = i;
    while (i < token.size() && is_digit(token[i])) ++i;
    if (i == exp_start) return CommaShape::other;
  }
  // A second comma or a decimal point after the first comma stops the scan early and ends here.
  if (i != token.size()) return CommaShape::other;
  // "1,234" and "12,500" read as thousands in some locales; "0,123" and
  // "1234,5" never do.
  const bool grouping = !exponent && frac_digits == 3 && int_digits <= 3 && token[int_start] != '0';
  return grouping ? CommaShape::ambiguous : CommaShape::decimal;
}

ParsedNumber parse_decimal_comma(std::string_view token) {
  const CommaShape shape = comma_shape(token);
  // Without a comma, whole numbers, "nan" and "inf" still go through parse_number and keep their
  // kinds.
  if (shape == CommaShape::none) {
    if (token.find('.') != std::string_view::npos) return {};
    return parse_number(token);
  }
  // An ambiguous token is not refused but read as a decimal, "1,234" as 1.234. A caller that wants
  // to reject it has to ask comma_shape itself.
  if (shape == CommaShape::other) return {};
  std::string dotted(token);
  dotted[dotted.find(',')] = '.';
  return parse_number(dotted);
}

ParsedLabel parse_label(std::string_view token) {
  ParsedLabel out;
  const ParsedNumber number = parse_number(token);
  // Numbers come first, so "2024" is a number and not a year. "2024-01" fails here because
  // from_chars stops at the dash, and goes on to the date forms.
  if (number.kind == TokenKind::number) {
    out.kind = LabelKind::number;
    out.key = out.month_first_key = number.value;
    return out;
  }
  if (const ParsedLabel slashed = slash_date(token); slashed.kind != LabelKind::none)
    return slashed;
  std::size_t at = 0;
  int y = 0, mo = 0, d = 0;
  if (!digits(token, at, 4, y) || at >= token.size() || token[at++] != '-' ||
      !digits(token, at, 2, mo))
    return out;
  if (at == token.size()) {  // YYYY-MM: the month, from its first day
    if (!valid_date(y, mo, 1)) return out;
    out.kind = LabelKind::date;
    out.key = out.month_first_key = static_cast<long double>(days_from_civil(y, mo, 1)) * 86400;
    return out;
  }
  // Reading token[at] needs no bounds check: the branch above returned when the token ended here.
  if (token[at++] != '-' || !digits(token, at, 2, d) || !valid_date(y, mo, d)) return out;
  long double seconds = static_cast<long double>(days_from_civil(y, mo, d)) * 86400;
  if (at == token.size()) {
    out.kind = LabelKind::date;
    out.key = out.month_first_key = seconds;
    return out;
  }
  if (token[at] != 'T' && token[at] != ' ') return out;
  ++at;
  int h = 0, mi = 0, s = 0;
  // Hour 24 is refused, and so is second 60 below, so a leap second is no label.
  if (!digits(token, at, 2, h) || h > 23 || at >= token.size() || token[at++] != ':' ||
      !digits(token, at, 2, mi) || mi > 59)
    return out;
  long double fraction = 0;
  if (at < token.size() && token[at] == ':') {
    ++at;
    if (!digits(token, at, 2, s) || s > 59) return out;
    if (at < token.size() && token[at] == '.') {
      ++at;
      const std::size_t start = at;
      long double scale = 0.1L;
      while (at < token.size() && is_digit(token[at])) {
        fraction += scale * (token[at] - '0');
        scale /= 10;
        ++at;
      }
      // A point must be followed by at least one digit.
      if (at == start) return out;
    }
  }
  seconds += h * 3600 + mi * 60 + s;
  // A time without a zone gets the same key as one ending in Z.
  if (at < token.size() && token[at] == 'Z') {
    ++at;
  } else if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
    // +hh:mm, +hhmm or +hh
    const int sign = token[at++] == '+' ? 1 : -1;
    int oh = 0, om = 0;
    if (!digits(token, at, 2, oh) || oh > 23) return out;
    const bool colon = at < token.size() && token[at] == ':';
    if (colon) ++at;
    // Minutes may be left out only when the token ends after the hours: "+02" passes, "+02:" does
    // not.
    if ((colon || at < token.size()) && (!digits(token, at, 2, om) || om > 59)) return out;
    // Local time is ahead of UTC for a positive offset, hence the subtraction: 02:00+02:00 becomes
    // 00:00 UTC.
    seconds -= sign * (oh * 3600 + om * 60);
  }
  if (at != token.size()) return out;
  out.kind = LabelKind::date_time;
  out.key = out.month_first_key = seconds + fraction;
  return out;
}

// Does not look at the label's kind, so the caller must pass parsed labels of one kind. Labels
// without slashes have equal keys and both flags set, so both readings stand or fall together.
bool LabelOrder::add(const ParsedLabel& label) {
  const long double keys[2] = {label.key, label.month_first_key};
  const bool valid[2] = {label.day_first, label.month_first};
  for (int r = 0; r < 2; ++r) {
    // A reading once ruled out stays out. After "01/02/2024", a "13/02/2024" ends the month-first
    // reading while day first goes on from 1 to 13 February.
    if (!ok_[r]) continue;
    // The first label has nothing before it; without any_ it would be compared with 0, and a date
    // before 1970 would count as going back.
    const bool back = any_ && (strict_ ? !(keys[r] > last_[r]) : keys[r] < last_[r]);
    if (!valid[r] || back)
      ok_[r] = false;
    else
      last_[r] = keys[r];
  }
  // Set after the loop, so that the first label is exempt under both readings.
  any_ = true;
  return in_order();
}

const char* label_kind_name(LabelKind kind) {
  switch (kind) {
    case LabelKind::number:
      return "number";
    case LabelKind::date:
      return "date";
    case LabelKind::date_time:
      return "date-time";
    case LabelKind::none:
      break;
  }
  return "";
}

// `out` counts only when this returns true: "12x" stores 12 and still fails. A value past 64 bits
// fails as well.
bool parse_count(std::string_view token, std::uint64_t& out) {
  if (token.empty() || token.front() == '-' || token.front() == '+') return false;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  return ec == std::errc() && end == token.data() + token.size();
}

std::string quote_token(std::string_view token) {
  constexpr std::size_t longest = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < token.size() && i < longest; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes; the
    // cast keeps them as they are.
    const unsigned char c = static_cast<unsigned char>(token[i]);
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  if (token.size() > longest) out += "...";
  out += '"';
  return out;
}

}  // namespace vorbr::cli
