// Reading one number from a text field. Kept apart from the reader so the
// candidate file and the option parser accept numbers the same way.
#pragma once

#include <cstdint>
#include <string>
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

// The tokens read as a missing value by --missing skip: an empty field,
// NA, NaN and null, in any case.
bool is_missing_token(std::string_view token);

// How a token uses a comma, for reading decimal commas: `decimal` is one
// comma between digits that cannot be a thousands separator ("0,5",
// "12,25", "1234,5"), `ambiguous` one that can ("1,234", "-12,500"),
// `other` anything else with a comma ("1,2,3", "1.5,2").
enum class CommaShape { none, decimal, ambiguous, other };
CommaShape comma_shape(std::string_view token);

// A number written with a decimal comma ("-0,25", "1,5e3"); a token with
// a decimal point is not one.
ParsedNumber parse_decimal_comma(std::string_view token);

// A row label: a number, a date (YYYY-MM-DD, YYYY-MM for the month's first
// day, or D/M/YYYY and M/D/YYYY with one or two digits), or an ISO 8601
// date-time (YYYY-MM-DDTHH:MM[:SS[.fff]][Z|+hh:mm|+hhmm|+hh|-...], 'T' or
// a space). `key` orders labels of one kind: the number, or seconds since
// 1970-01-01 UTC (with the fraction), offsets applied.
//
// A date with slashes has two readings, day first and month first: `key`
// is the first's and `month_first_key` the second's, each valid or not
// ("13/01/2024" is day first only, "01/13/2024" month first only). Which
// one a column uses is for its labels together to say (LabelOrder).
enum class LabelKind { none, number, date, date_time };
struct ParsedLabel {
  LabelKind kind = LabelKind::none;
  long double key = 0;
  long double month_first_key = 0;
  bool day_first = true, month_first = true;  // the readings that are dates
};
ParsedLabel parse_label(std::string_view token);

// Whether a column's labels follow one another in time, under a reading
// they all share (for dates with slashes: day first or month first).
class LabelOrder {
 public:
  // strict: each label after the one before; else not before it.
  explicit LabelOrder(bool strict) : strict_(strict) {}
  // False once no reading keeps every label added so far in order.
  bool add(const ParsedLabel& label);
  bool in_order() const { return ok_[0] || ok_[1]; }

 private:
  bool strict_;
  bool ok_[2] = {true, true};
  long double last_[2] = {0, 0};
  bool any_ = false;
};
const char* label_kind_name(LabelKind kind);  // "number", "date", "date-time"

// A whole non-negative decimal integer that fits in 64 bits.
bool parse_count(std::string_view token, std::uint64_t& out);

// Quotes the token for a message, shortened and with control bytes shown
// as '?', so that a binary file cannot garble the terminal.
std::string quote_token(std::string_view token);

}  // namespace vorbr::cli
