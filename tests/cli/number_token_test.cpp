// The token rules the reader builds on: labels (numbers, ISO 8601 dates
// and times) and their order, decimal commas and what may be a thousands
// separator, missing-value tokens, signs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "number_token.hpp"

namespace vorbr::cli {
namespace {

TEST(Labels, KindsAndCalendar) {
  struct Case {
    const char* token;
    LabelKind kind;
  };
  // Neighbouring rows differ in one detail to mark where a rule stops. A century year is a leap
  // year only when 400 divides it, so 1900-02-29 is refused and 2000-02-29 accepted. An offset may
  // be +0100, -05 or -05:30, but not a single digit or a dangling colon. 31/31/2024 fails because
  // neither reading yields a month.
  const Case cases[] = {
      {"1871", LabelKind::number},
      {"-2.5e3", LabelKind::number},
      {"2024-02-29", LabelKind::date},
      {"2023-02-29", LabelKind::none},  // not a leap year
      {"1900-02-29", LabelKind::none},
      {"2000-02-29", LabelKind::date},
      {"2024-04-31", LabelKind::none},
      {"2024-13-01", LabelKind::none},
      {"2024-1-01", LabelKind::none},
      {"2024-01-01T00:00", LabelKind::date_time},
      {"2024-01-01 23:59:59.999999", LabelKind::date_time},
      {"2024-01-01T12:00:00Z", LabelKind::date_time},
      {"2024-01-01T12:00:00-05:30", LabelKind::date_time},
      {"2024-01-01T24:00", LabelKind::none},
      {"2024-01-01T12:60", LabelKind::none},
      {"2024-01-01T12:00:00.", LabelKind::none},
      {"2024-01-01T12:00+0100", LabelKind::date_time},
      {"2024-01-01T12:00-05", LabelKind::date_time},
      {"2024-01-01T12:00+01:", LabelKind::none},
      {"2024-01-01T12:00+1", LabelKind::none},
      {"2024-03", LabelKind::date},
      {"2024-13", LabelKind::none},
      {"31/01/2024", LabelKind::date},
      {"1/31/2024", LabelKind::date},
      {"03/04/2024", LabelKind::date},
      {"31/31/2024", LabelKind::none},
      {"29/02/2023", LabelKind::none},
      {"1/2/24", LabelKind::none},
      {"123/1/2024", LabelKind::none},
      {"2024-01-01T", LabelKind::none},
      {"2024-01-01x", LabelKind::none},
      {"", LabelKind::none},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_label(c.token).kind, c.kind) << c.token;
}

TEST(Labels, OrderFollowsTimeWithOffsets) {
  const auto key = [](const char* t) { return parse_label(t).key; };
  // Keys count seconds from 1970-01-01 UTC: one day later is 24 * 3600 = 86400, and earlier dates
  // are negative.
  EXPECT_EQ(key("1970-01-02"), 86400);
  EXPECT_EQ(key("1969-12-31"), -86400);
  // 10:00 at +02:00 is 08:00 UTC, before 09:30 UTC.
  EXPECT_LT(key("2024-01-01T10:00:00+02:00"), key("2024-01-01T09:30Z"));
  // A label without an offset is keyed as UTC, and a space separates date and time as well as T
  // does.
  EXPECT_EQ(key("2024-01-01T10:00:00+02:00"), key("2024-01-01 08:00:00"));
  // The fraction has to count by value: compared as whole numbers, 25 would sort after 5.
  EXPECT_LT(key("2024-01-01T08:00:00.25"), key("2024-01-01T08:00:00.5"));
  EXPECT_LT(key("2023-12-31T23:59:59"), key("2024-01-01T00:00:00"));
  EXPECT_EQ(key("2024-01-01T10:00+0200"), key("2024-01-01T10:00:00+02:00"));
  EXPECT_EQ(key("2024-01-01T10:00+02"), key("2024-01-01T10:00:00+02:00"));
  // A month without a day takes the key of its first day.
  EXPECT_EQ(key("2024-03"), key("2024-03-01"));
}

TEST(Labels, DatesWithSlashesTakeTheReadingTheColumnAllows) {
  // Both leading fields are at most 12, so both readings stay open: key holds the day-first one (3
  // April) and month_first_key the other (4 March).
  const ParsedLabel both = parse_label("03/04/2024");
  EXPECT_TRUE(both.day_first && both.month_first);
  EXPECT_EQ(both.key, parse_label("2024-04-03").key);
  EXPECT_EQ(both.month_first_key, parse_label("2024-03-04").key);
  // 13 cannot be a month, which leaves only the day-first reading.
  const ParsedLabel day = parse_label("13/04/2024");
  EXPECT_TRUE(day.day_first && !day.month_first);
  // (labels, strict, in order): a column is in order when one reading
  // keeps all of its labels in order.
  struct Case {
    std::vector<const char*> labels;
    // With strict set, two equal neighbouring labels already break the order; without it they
    // pass.
    bool strict, in_order;
  };
  // In the third row the day-first reading runs from 1 February back to 2 January, so only month
  // first keeps the order. In the fourth, each label rules out the reading the other needs.
  const Case cases[] = {
      {{"11/01/2024", "12/01/2024", "13/01/2024"}, true, true},    // day first
      {{"01/11/2024", "01/12/2024", "01/13/2024"}, true, true},    // month first
      {{"01/02/2024", "02/01/2024"}, true, true},                  // month first: Jan 2, Feb 1
      {{"13/01/2024", "01/13/2024"}, false, false},                // one of each
      {{"05/01/2024", "04/01/2024", "13/01/2024"}, false, false},  // back in either reading
      {{"2024-01-02", "2024-01-02"}, false, true},
      {{"2024-01-02", "2024-01-02"}, true, false},
      {{"1901", "1900"}, false, false},
  };
  for (const Case& c : cases) {
    // The order builds up over the labels added, so each case needs a fresh object and asks for
    // the verdict after the last label.
    LabelOrder order(c.strict);
    for (const char* label : c.labels) order.add(parse_label(label));
    EXPECT_EQ(order.in_order(), c.in_order) << c.labels.front() << " ... " << c.labels.back();
  }
}

TEST(DecimalComma, ShapesAndValues) {
  struct Case {
    const char* token;
    CommaShape shape;
    double value;  // read with a decimal comma; 0 when refused
  };
  // One to three digits, not starting with 0, followed by a comma and exactly three digits could
  // also be grouped thousands, hence ambiguous; 1234,5 could not. The shape does not stop the
  // parse: 1,234 still reads as 1.234.
  const Case cases[] = {
      {"0,171289", CommaShape::decimal, 0.171289},
      {"-0,5", CommaShape::decimal, -0.5},
      {"12,25", CommaShape::decimal, 12.25},
      {"1234,5", CommaShape::decimal, 1234.5},
      {"0,123", CommaShape::decimal, 0.123},  // no grouping starts with 0
      {"1,5e3", CommaShape::decimal, 1500},
      {"1,234", CommaShape::ambiguous, 1.234},  // or 1234
      {"-12,500", CommaShape::ambiguous, -12.5},
      {"1,2,3", CommaShape::other, 0},
      {"1,", CommaShape::other, 0},
      {",5", CommaShape::other, 0},
      {"1.5,2", CommaShape::other, 0},
      {"1,5x", CommaShape::other, 0},
      {"7", CommaShape::none, 7},
      {"1.5", CommaShape::none, 0},  // a decimal point is not a decimal comma
  };
  for (const Case& c : cases) {
    EXPECT_EQ(comma_shape(c.token), c.shape) << c.token;
    const ParsedNumber p = parse_decimal_comma(c.token);
    // Zero marks a refusal here, so a token whose real value is zero cannot be a row of this
    // table.
    if (c.value == 0) {
      EXPECT_EQ(p.kind, TokenKind::not_a_number) << c.token;
    } else {
      EXPECT_EQ(p.kind, TokenKind::number) << c.token;
      // Exact equality is meant: the comma form must give the same double as the literal written
      // with a point.
      EXPECT_EQ(p.value, c.value) << c.token;
    }
  }
}

TEST(Tokens, MissingValuesAndSigns) {
  for (const char* t : {"", "NA", "na", "NaN", "nan", "null", "NULL", "Null"})
    EXPECT_TRUE(is_missing_token(t)) << t;
  // The whole token must match, so nana is not missing although it begins with na.
  for (const char* t : {"N/A", "none", "-", "0", "nana"}) EXPECT_FALSE(is_missing_token(t)) << t;
  // At most one sign is accepted, and it must touch the number.
  for (const char* t : {"+-5", "-+5", "++5", "--5", "+ 5"})
    EXPECT_EQ(parse_number(t).kind, TokenKind::not_a_number) << t;
  EXPECT_EQ(parse_number("+5").value, 5);
  EXPECT_EQ(parse_number("-5").value, -5);
}

}  // namespace
}  // namespace vorbr::cli
