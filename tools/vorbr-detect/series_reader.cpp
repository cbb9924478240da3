#include "series_reader.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

#include "input_error.hpp"
#include "line_reader.hpp"
#include "number_token.hpp"

namespace vorbr::cli {
namespace {

// The library numbers observations with 32-bit integers.
constexpr std::size_t most_values = std::numeric_limits<int>::max() - 1;
// Stands for a column not chosen. Being the largest index, it never equals a real one.
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

const char* const skip_hint = "use --missing skip to skip rows with missing values";

enum class Delimiter { spaces, tab, semicolon, comma };

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "1 0,5 2,25": columns separated by spaces whose numbers have decimal
// commas (every comma sits in a number of that form).
bool spaced_decimal_commas(std::string_view line) {
  // Needs at least two fields, none with a comma of shape `other`. "1, 2, 3" splits into "1,",
  // "2," and "3"; the first has no digit after its comma, so the line is left to the comma
  // delimiter.
  std::size_t i = 0, fields = 0;
  while (i < line.size()) {
    while (i < line.size() && (is_blank(line[i]) || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i]) && line[i] != '\r') ++i;
    if (i == start) break;
    ++fields;
    const CommaShape shape = comma_shape(line.substr(start, i - start));
    if (shape == CommaShape::other) return false;
  }
  return fields >= 2;
}

// With decimal commas a comma is never a delimiter.
Delimiter guess_delimiter(std::string_view line, bool comma_is_decimal) {
  // Tabs and semicolons are tried before commas because a comma beside them is more likely a
  // decimal mark: "0,5;1,5" is two columns split at the semicolon, not three split at commas.
  if (line.find('\t') != std::string_view::npos) return Delimiter::tab;
  if (line.find(';') != std::string_view::npos) return Delimiter::semicolon;
  if (!comma_is_decimal && line.find(',') != std::string_view::npos && !spaced_decimal_commas(line))
    return Delimiter::comma;
  return Delimiter::spaces;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  // One pair of quotes is removed after the outer blanks, so blanks inside the quotes are kept.
  // The result is a view into the caller's text, not a copy.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// The fields are views into `line` and are good only while its text lives. Runs of blanks act as
// one separator and never give an empty field, whereas with the other delimiters "1,,2" gives
// three fields and "1," gives two, the last one empty.
void split(std::string_view line, Delimiter d, std::vector<std::string_view>& fields) {
  fields.clear();
  if (d == Delimiter::spaces) {
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && is_blank(line[i])) ++i;
      const std::size_t start = i;
      while (i < line.size() && !is_blank(line[i])) ++i;
      if (i > start) fields.push_back(trim(line.substr(start, i - start)));
    }
    return;
  }
  const char sep = d == Delimiter::tab ? '\t' : d == Delimiter::semicolon ? ';' : ',';
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(sep, start);
    fields.push_back(trim(line.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

enum class LineKind { blank, comment, content };

LineKind kind_of(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (is_blank(line[i]) || line[i] == '\r')) ++i;
  if (i == line.size()) return LineKind::blank;
  return line[i] == '#' ? LineKind::comment : LineKind::content;
}

// "0,171289", "-12,5" or "1,5E-3": a line that is one number with a
// decimal comma or (without an exponent) two whole numbers in
// comma-separated columns.
bool comma_pair(std::string_view line) {
  const CommaShape shape = comma_shape(trim(line));
  return shape == CommaShape::decimal || shape == CommaShape::ambiguous;
}

// "1,5E-3": a comma pair that only a decimal comma explains.
bool comma_exponent(std::string_view line) {
  return comma_pair(line) && trim(line).find_first_of("eE") != std::string_view::npos;
}

// "3," or ",5": a decimal comma with a digit missing, or two columns with
// one value missing.
bool half_pair(std::string_view line) {
  line = trim(line);
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos)
    return false;
  std::string_view number = comma == 0 ? line.substr(1) : line.substr(0, comma);
  if (comma != 0 && comma + 1 != line.size()) return false;
  if (!number.empty() && (number.front() == '-' || number.front() == '+')) number.remove_prefix(1);
  return !number.empty() &&
         std::all_of(number.begin(), number.end(), [](char c) { return is_digit(c); });
}

// "-3": a line that fits one number with a decimal comma, not two columns.
bool whole_number(std::string_view line) {
  line = trim(line);
  std::size_t i = 0;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) ++i;
  const std::size_t a = i;
  while (i < line.size() && is_digit(line[i])) ++i;
  return i > a && i == line.size();
}

bool has_control_bytes(std::string_view line) {
  for (unsigned char c : line)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  return false;
}

// What a line that holds no number at all is, when its bytes say it is not
// a line of text: UTF-16 (a byte-order mark, or a NUL beside every
// character), lines that end in a carriage return alone, binary data.
// Empty when it looks like text.
std::string what_the_bytes_are(std::string_view line) {
  if (line.rfind("\xFF\xFE", 0) == 0 || line.rfind("\xFE\xFF", 0) == 0)
    return "UTF-16 text (it starts with a UTF-16 byte-order mark); save it as UTF-8 or ASCII";
  std::size_t nul_even = 0, nul_odd = 0;
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == '\0') ++(i % 2 ? nul_odd : nul_even);
  if (line.size() >= 2 && std::max(nul_even, nul_odd) >= line.size() / 2 &&
      std::min(nul_even, nul_odd) == 0)
    return "UTF-16 text (a NUL byte beside every character); save it as UTF-8 or ASCII";
  if (line.find('\r') != std::string_view::npos) {
    const bool only_cr = std::none_of(line.begin(), line.end(), [](unsigned char c) {
      return ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7f);
    });
    if (only_cr)
      return "its lines end in a carriage return alone, not a line feed; convert them, e.g. "
             "with tr '\\r' '\\n'";
  }
  if (has_control_bytes(line))
    return "it holds control bytes, as binary data does, not a text file of numbers";
  return {};
}

std::string list_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 20; ++i) {
    if (i) out += ", ";
    out += quote_token(names[i]);
  }
  if (names.size() > 20) out += ", ...";
  return out;
}

std::string count_of(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// One column being read: its values, labels and row map, and the decimal
// marks seen in it. Two are kept while the first column may yet turn out
// to be an index (see Reader::plan).
struct Sink {
  std::size_t column = 0;
  bool labelled = false;
  Values values;
  std::size_t held = 0;  // values the parallel reader read and holds itself, before these
  std::vector<std::string> labels;
  std::vector<int> rows;  // filled from the first skipped row on
  std::size_t skipped = 0;
  std::uint64_t point_line = 0, comma_line = 0, ambiguous_line = 0;
  std::string point_token, comma_token, ambiguous_token;
  std::string error;  // the first refusal, while the choice of column is open
};

class Reader {
 public:
  Reader(std::istream& in, const std::string& source, const ReadOptions& options)
      : lines_(in, longest_line), source_(source), options_(options) {}

  Series run() {
    read_lines();
    return end();
  }

  // ---- for the parallel reader (parallel_series_reader.*) ---------------

  // Reads the lines to the end of the stream, the first of them numbered
  // first_line (the stream may have been moved on since).
  void read_from(std::uint64_t first_line) {
    lines_.restart(first_line - 1);
    read_lines();
  }

  // Whether a line that is one plain number ("-1.5e3"), from here on, only
  // appends its value: one column read, no labels, nothing skipped or
  // refused, no blank line waiting, no decimal commas in play.
  bool takes_plain_rows() const {
    if (!planned_ || pairing_ || sinks_.size() != 1 || !pending_blanks_.empty()) return false;
    const Sink& s = sinks_.front();
    return s.column == 0 && !s.labelled && s.skipped == 0 && s.error.empty() && !tracking_index_ &&
           label_index_ == none && !comma_is_decimal() && s.comma_line == 0 &&
           s.ambiguous_line == 0;
  }

  // `rows` such lines, the last of them line `last_line`, were read by the
  // caller, who holds their values; the first with a decimal point (0: none).
  void plain_rows(std::uint64_t rows, std::uint64_t last_line, std::uint64_t point_line,
                  std::string_view point_token) {
    Sink& s = sinks_.front();
    data_rows_ += rows;
    s.held += rows;
    if (s.point_line == 0 && point_line != 0) {
      s.point_line = point_line;
      s.point_token = std::string(point_token);
    }
    line_no_ = last_line;
  }

  // Values read here so far.
  std::size_t values_read() const { return sinks_.empty() ? 0 : sinks_.front().values.size(); }

  std::uint64_t data_rows() const { return data_rows_; }

  const Values& values() const {
    static const Values none;
    return sinks_.empty() ? none : sinks_.front().values;
  }

  Series end() {
    if (pairing_) end_pairing();
    return finish();
  }

 private:
  void read_lines() {
    std::string line;
    for (;;) {
      const LineReader::Status status = lines_.next(line);
      if (status == LineReader::Status::end) break;
      line_no_ = lines_.number();
      if (status == LineReader::Status::too_long) {
        throw InputError(where() + ": line longer than " + std::to_string(longest_line >> 20) +
                         " MiB; is this a text file of numbers?");
      }
      if (pairing_) {
        keep_pairing(line);
      } else {
        handle(line);
      }
    }
  }

  // ---- lines --------------------------------------------------------------

  void handle(std::string_view line) {
    line_text_ = line;
    const LineKind kind = kind_of(line);
    if (kind == LineKind::comment) return;
    if (kind == LineKind::blank) {
      // Blank lines before the data and at its end carry no row.
      if (planned_) pending_blanks_.push_back(line_no_);
      return;
    }
    if (!started_) {
      started_ = true;
      delimiter_ = guess_delimiter(line, comma_is_decimal());
      if (!pair_checked_) {
        pair_checked_ = true;
        if (delimiter_ == Delimiter::comma && !options_.column.given() &&
            !options_.time_column.given() && (comma_pair(line) || half_pair(line))) {
          pairing_ = true;
          all_grouping_ = true;
          keep_pairing(line);
          return;
        }
      }
      split(line, delimiter_, fields_);
      if (is_header(line)) {
        for (auto f : fields_) header_.emplace_back(f);
        choose_columns_from_header();
        return;
      }
    } else {
      split(line, delimiter_, fields_);
    }
    if (delimiter_ == Delimiter::comma && !header_.empty() && fields_.size() > header_.size()) {
      bool extra = false;
      for (std::size_t i = header_.size(); i < fields_.size(); ++i)
        extra = extra || !fields_[i].empty();
      if (extra) {
        throw InputError(where() + ": " + count_of(fields_.size(), "field") +
                         ", but the header has " + std::to_string(header_.size()) +
                         "; numbers with a decimal comma cannot be read from comma-separated "
                         "columns: separate the columns with ';' or tabs (see --decimal-comma)");
      }
    }
    if (!planned_) plan(fields_);
    const std::uint64_t current = line_no_;
    for (const std::uint64_t blank : pending_blanks_) row(blank, true);
    pending_blanks_.clear();
    row(current, false);
  }

  // A first line like "0,5" or "1,234": one number with a decimal comma, or
  // two columns? The lines are held until one says (a line of another form
  // means columns) or the input ends (every line alike: decimal commas).
  // "1,5E-3" says decimal commas; "3," fits both, and is refused among
  // decimal commas rather than read as columns of whole numbers.
  void keep_pairing(std::string_view line) {
    const LineKind kind = kind_of(line);
    const bool missing = kind == LineKind::content && is_missing_token(trim(line));
    if (kind == LineKind::content && !comma_pair(line) && !whole_number(line) && !missing &&
        !half_pair(line)) {
      pairing_ = false;
      replay();
      handle(line);
      return;
    }
    if (kind == LineKind::content && comma_pair(line)) {
      all_grouping_ = all_grouping_ && comma_shape(trim(line)) == CommaShape::ambiguous;
      if (comma_exponent(line)) pairs_indexed_ = false;
      note_pair(line);
    } else if (kind == LineKind::content && half_pair(line)) {
      if (half_line_ == 0) {
        half_line_ = line_no_;
        half_token_ = std::string(trim(line));
      }
    } else if (kind == LineKind::content) {
      pairs_indexed_ = false;  // a whole number or a missing value: one column
    }
    buffered_.emplace_back(line_no_, std::string(line));
  }

  // Whether the parts before the commas increase strictly, as an index
  // column beside values would ("1,120", "2,118", ...).
  void note_pair(std::string_view line) {
    line = trim(line);
    const ParsedNumber before = parse_number(line.substr(0, line.find(',')));
    // Equal parts break the index. "0,5" and "0,7" both start with 0, so they are not an index
    // beside values, while "1,120" and "2,118" could be. The first pair has nothing to compare
    // with and passes.
    if (pair_count_++ > 0 && !(before.value > last_pair_)) pairs_indexed_ = false;
    last_pair_ = before.value;
  }

  void end_pairing() {
    pairing_ = false;
    if (pair_count_ == 0) {
      // Only lines like "3,": whole numbers in comma-separated columns.
      replay();
      return;
    }
    const auto& [first_line, first] =
        *std::find_if(buffered_.begin(), buffered_.end(),
                      [](const auto& held) { return comma_pair(held.second); });
    if (half_line_ != 0) {
      throw InputError(source_ + ", line " + std::to_string(half_line_) + ": " +
                       quote_token(half_token_) + " breaks the pattern of lines like " +
                       quote_token(trim(first)) + " (line " + std::to_string(first_line) +
                       "): a decimal comma with a digit missing, or two columns with a value "
                       "missing? Give --decimal-comma for decimal commas, or --column N to read "
                       "comma-separated columns");
    }
    if (all_grouping_) {
      throw InputError(source_ + ", line " + std::to_string(first_line) + ": " +
                       quote_token(trim(first)) +
                       " and every line after it could be a number with a decimal comma, one "
                       "with a thousands separator, or two columns: give --decimal-comma for "
                       "decimal commas, or --column N to read a column");
    }
    if (pairs_indexed_ && pair_count_ >= 2) {
      throw InputError(source_ + ", line " + std::to_string(first_line) + ": " +
                       quote_token(trim(first)) +
                       " and every line after it could be an index and a value in two columns "
                       "(the first parts increase) or a number with a decimal comma: give "
                       "--column 2 for columns, or --decimal-comma for decimal commas");
    }
    pair_decimal_ = true;
    notices_.push_back("every line holds one number with a decimal comma, like " +
                       quote_token(trim(first)) + " on line " + std::to_string(first_line) +
                       " (give --column N to read comma-separated columns instead)");
    replay();
  }

  void replay() {
    std::vector<std::pair<std::uint64_t, std::string>> held;
    // The held lines are moved out and started_ is cleared, so handle() treats the first of them
    // as the start of the input and guesses the delimiter afresh. The line number is restored
    // afterwards because keep_pairing() still has its current line to handle.
    held.swap(buffered_);
    const std::uint64_t current = line_no_;
    started_ = false;
    for (const auto& [number, text] : held) {
      line_no_ = number;
      handle(text);
    }
    line_no_ = current;
  }

  bool comma_is_decimal() const { return options_.decimal_comma || pair_decimal_; }

  // A header names columns: a first line with a field that is neither a
  // number, a date, nor a missing value ("id,1990,2000" is a header).
  // Control bytes mean a binary file, reported as such, not as a header.
  bool is_header(std::string_view line) {
    if (has_control_bytes(line)) return false;
    std::string_view name, numeric;
    for (auto f : fields_) {
      if (looks_numeric(f) || parse_label(f).kind != LabelKind::none) {
        if (numeric.empty()) numeric = f;
      } else if (name.empty()) {
        name = f;
      }
    }
    // A line made up of numbers, dates and missing values alone is taken as data, even if its
    // author meant "1990,2000" as column names.
    if (name.empty()) return false;
    if (!numeric.empty()) {
      notices_.push_back("line " + std::to_string(line_no_) + " is read as a header, since " +
                         quote_token(name) + " is not a number (so " + quote_token(numeric) +
                         " names a column)");
    }
    return true;
  }

  bool looks_numeric(std::string_view f) const {
    if (is_missing_token(f)) return true;
    // A number with a decimal point is data, refused by its row rather
    // than taken for a column name.
    if (comma_is_decimal())
      return parse_decimal_comma(f).kind != TokenKind::not_a_number ||
             parse_number(f).kind != TokenKind::not_a_number;
    if (parse_number(f).kind != TokenKind::not_a_number) return true;
    const CommaShape shape = comma_shape(f);
    return delimiter_ != Delimiter::comma &&
           (shape == CommaShape::decimal || shape == CommaShape::ambiguous);
  }

  // ---- choosing the columns --------------------------------------------

  std::size_t column_by_header(const ColumnChoice& choice, const char* option) {
    if (!choice.name.empty()) {
      for (std::size_t i = 0; i < header_.size(); ++i)
        if (header_[i] == choice.name) return i;
      throw InputError(source_ + ": " + option + ": unknown column " + quote_token(choice.name) +
                       "; the header line has " + list_names(header_));
    }
    if (choice.index > header_.size()) {
      throw InputError(source_ + ": " + option + ": unknown column " +
                       std::to_string(choice.index) + "; the header line has " +
                       count_of(header_.size(), "column"));
    }
    return choice.index - 1;
  }

  std::size_t column_by_row(const ColumnChoice& choice, const char* option) {
    if (!choice.name.empty()) {
      throw InputError(source_ + ": " + option + ": unknown column " + quote_token(choice.name) +
                       "; there is no header line to name columns (use " + option + " NUMBER)");
    }
    // The number is checked against the first data line, the only measure of width when there is
    // no header. Later lines may be shorter, which take() and read_label() check for themselves.
    if (choice.index > fields_.size()) {
      throw InputError(where() + ": " + option + ": unknown column " +
                       std::to_string(choice.index) + "; the line has " +
                       count_of(fields_.size(), "column"));
    }
    return choice.index - 1;
  }

  void choose_columns_from_header() {
    if (options_.column.given()) value_index_ = column_by_header(options_.column, "--column");
    if (options_.time_column.given())
      label_index_ = column_by_header(options_.time_column, "--time-column");
  }

  // Decided on the first data line. Without --column the first numeric
  // column is read, except that a first column which increases strictly
  // (an index, a year, a date) followed by a numeric one labels the rows
  // and that next numeric column is read. Whether it increases is known only at
  // the end, so until then both readings are kept.
  void plan(const std::vector<std::string_view>& fields) {
    planned_ = true;
    if (header_.empty()) {
      if (options_.column.given()) value_index_ = column_by_row(options_.column, "--column");
      if (options_.time_column.given())
        label_index_ = column_by_row(options_.time_column, "--time-column");
    }
    // pandas' to_csv() writes its index first, under an empty name: with
    // a time column and values beside it, the index is not the series.
    if (!header_.empty() && header_.front().empty() && fields.size() >= 3 && value_index_ != 0 &&
        label_index_ != 0) {
      first_ = 1;
      notices_.push_back(
          "column 1 has no name in the header, like the index pandas writes: it is passed "
          "over (--column 1 reads it)");
    }
    for (std::size_t i = first_; i < fields.size(); ++i)
      if (i != label_index_ && looks_numeric(fields[i])) value_columns_.push_back(i);
    const bool value_auto = value_index_ == none;
    if (value_auto) {
      for (std::size_t i = first_; i < fields.size() && value_index_ == none; ++i)
        if (i != label_index_ && looks_numeric(fields[i])) value_index_ = i;
      if (value_index_ == none) {
        if (const std::string bytes = what_the_bytes_are(line_text_); !bytes.empty())
          throw InputError(where() + ": " + bytes);
        throw InputError(where() + ": no numeric column (choose one with --column)");
      }
    }
    if (label_index_ != none && label_index_ == value_index_) {
      throw InputError(source_ + ": --time-column and --column name the same column, " +
                       column_words(value_index_));
    }
    multi_column_ = fields.size() > 1;
    Sink primary;
    primary.column = value_index_;
    if (label_index_ != none) {
      primary.labelled = true;
      // Beside a time column, a first column that increases strictly is an
      // id or a row number, not the series: the next numeric column is
      // read when one follows (known at the end, as for labels below).
      std::size_t next = none;
      for (std::size_t i = first_ + 1;
           value_auto && value_index_ == first_ && i < fields.size() && next == none; ++i)
        if (i != label_index_ && looks_numeric(fields[i])) next = i;
      if (next != none) {
        primary.column = next;
        tracking_index_ = true;
        sinks_.push_back(std::move(primary));
        Sink first;
        first.column = first_;
        first.labelled = true;
        sinks_.push_back(std::move(first));
        value_auto_ = had_alternative_ = true;
        return;
      }
    } else if (value_index_ != first_ && fields.size() > first_ &&
               parse_label(fields[first_]).kind != LabelKind::none) {
      primary.labelled = tracking_index_ = true;
    } else if (value_auto && value_index_ == first_ && fields.size() >= first_ + 2) {
      // The next numeric column; or, when none parses on this line, the
      // next column, so that a bad first value is reported, not passed over.
      primary.column = first_ + 1;
      for (std::size_t i = fields.size() - 1; i > first_; --i)
        if (looks_numeric(fields[i])) primary.column = i;
      primary.labelled = tracking_index_ = true;
      sinks_.push_back(std::move(primary));
      Sink first;
      first.column = first_;
      sinks_.push_back(std::move(first));
      value_auto_ = had_alternative_ = true;
      return;
    }
    sinks_.push_back(std::move(primary));
    value_auto_ = value_auto;
  }

  // ---- rows -------------------------------------------------------------

  void row(std::uint64_t line, bool blank) {
    line_no_ = line;
    // Blank rows are counted as well, so the row numbers stored with the observations match
    // positions in the input. The limit keeps them within an int.
    if (++data_rows_ > most_values) {
      throw InputError(where() + ": more than " + std::to_string(most_values) +
                       " rows, more than one series can hold");
    }
    // While held blank lines are counted, fields_ already holds the data line after them. Code
    // that runs for a blank row must therefore not look at fields_, and a blank line does not
    // interrupt an index.
    if (!blank && tracking_index_) track_index();
    if (sinks_.size() == 2 && !index_ok_) {
      // The first column is not an index: it is the one read.
      sinks_.erase(sinks_.begin());
      // An error in this reading was put aside while the other one was possible. As the sole
      // reading left, it now has to be reported.
      if (!sinks_.front().error.empty()) throw InputError(sinks_.front().error);
    }
    // A Sink with an error takes no more rows, while the other goes on, so the first error is the
    // one reported if that reading is chosen.
    for (Sink& s : sinks_)
      if (s.error.empty()) take(s, blank);
  }

  void track_index() {
    if (!index_ok_ && !dates_only_) return;
    const std::string_view field = fields_.size() > first_ ? fields_[first_] : std::string_view();
    const ParsedLabel label = field.empty() ? ParsedLabel{} : parse_label(field);
    track_dates(label, field);
    if (!index_ok_) return;
    if (label.kind == LabelKind::none || (index_rows_ > 0 && label.kind != index_kind_) ||
        !index_order_.add(label)) {
      index_ok_ = false;
      if (index_rows_ > 0) note_index_break(label, field);
      for (Sink& s : sinks_) {
        if (label_index_ == none && s.labelled) {
          s.labelled = false;
          std::vector<std::string>().swap(s.labels);
        }
      }
      return;
    }
    index_kind_ = label.kind;
    ++index_rows_;
    last_index_text_.assign(field);
  }

  // Why a first column that labelled the rows so far labels none: said,
  // since one bad row (a 29 February, a typo) drops every label.
  void note_index_break(const ParsedLabel& label, std::string_view field) {
    std::string what;
    if (label.kind == LabelKind::none) {
      what = field.empty() ? "an empty label"
                           : quote_token(field) + ", neither a number nor a valid date or time";
    } else if (label.kind != index_kind_) {
      what = quote_token(field) + ", a " + label_kind_name(label.kind) + " below labels of kind " +
             label_kind_name(index_kind_);
    } else {
      what = quote_token(field) + ", which does not come after " + quote_token(last_index_text_);
    }
    index_break_ = "line " + std::to_string(line_no_) + " has " + what;
  }

  // Whether the first column holds dates throughout, and where one comes
  // before the date above it (a newest-first or shuffled file).
  void track_dates(const ParsedLabel& label, std::string_view field) {
    if (!dates_only_) return;
    const bool date = label.kind == LabelKind::date || label.kind == LabelKind::date_time;
    if (!date || (date_rows_ > 0 && label.kind != date_kind_)) {
      dates_only_ = false;
      return;
    }
    if (!date_order_.add(label) && disorder_line_ == 0) {
      disorder_line_ = line_no_;
      disorder_token_.assign(field);
      disorder_before_ = last_date_token_;
    }
    date_kind_ = label.kind;
    last_date_token_.assign(field);
    ++date_rows_;
  }

  // With one Sink the message is final and is thrown. With two it is stored and control comes
  // back, so callers must return at once and not keep the row.
  void fail(Sink& s, std::string message) {
    if (sinks_.size() == 1) throw InputError(message);
    if (s.error.empty()) s.error = std::move(message);
  }

  void take(Sink& s, bool blank) {
    const auto at = [&] { return where() + ", " + column_words(s.column) + ": "; };
    std::string missing;  // why the row has no value, when it has none
    double value = 0.0;
    if (blank) {
      missing = where() + ": blank line, a missing value";
    } else if (s.column >= fields_.size()) {
      return fail(s, where() + ": no " + column_words(s.column) + "; the line has " +
                         count_of(fields_.size(), "column"));
    } else {
      const std::string_view field = fields_[s.column];
      if (field.empty()) {
        missing = at() + "empty field, a missing value";
      } else if (is_missing_token(field)) {
        missing = at() + quote_token(field) + " is a missing value" +
                  (parse_number(field).kind == TokenKind::nan ? " (NaN)" : "");
      } else {
        ParsedNumber parsed;
        if (!read_number(s, field, parsed)) return;
        if (parsed.kind == TokenKind::nan)
          missing = at() + quote_token(field) + " is a missing value (NaN)";
        value = parsed.value;
      }
    }
    std::string label;
    if (s.labelled && !blank) {
      if (label_index_ == none) {
        label = std::string(fields_[first_]);
      } else if (!read_label(s, label, missing)) {
        return;
      }
    }
    if (!missing.empty()) {
      if (options_.missing == MissingValues::error) return fail(s, missing + "; " + skip_hint);
      if (s.skipped++ == 0) {
        s.rows.reserve(s.held + s.values.size() + 1);
        for (std::size_t i = 0; i < s.held + s.values.size(); ++i)
          s.rows.push_back(static_cast<int>(i + 1));
      }
      return;
    }
    if (s.held + s.values.size() == most_values) {
      throw InputError(where() + ": more than " + std::to_string(most_values) +
                       " observations, more than one series can hold");
    }
    try {
      s.values.push_back(value);
      if (s.labelled) s.labels.push_back(std::move(label));
      if (s.skipped) s.rows.push_back(static_cast<int>(data_rows_));
    } catch (const std::bad_alloc&) {
      throw InputError(where() + ": out of memory after " +
                       count_of(s.held + s.values.size(), "observation"));
    }
  }

  // A label of --time-column; false when refused.
  bool read_label(Sink& s, std::string& label, std::string& missing) {
    const auto at = [&] { return where() + ", " + column_words(label_index_) + ": "; };
    if (label_index_ >= fields_.size()) {
      fail(s, where() + ": no " + column_words(label_index_) + " (the time column); the line has " +
                  count_of(fields_.size(), "column"));
      return false;
    }
    const std::string_view field = fields_[label_index_];
    if (is_missing_token(field)) {
      if (missing.empty()) missing = at() + "missing label " + quote_token(field);
      return true;
    }
    const ParsedLabel parsed = parse_label(field);
    if (parsed.kind == LabelKind::none) {
      fail(s, at() + quote_token(field) +
                  " is neither a number nor a date or time (YYYY-MM-DD, YYYY-MM, "
                  "DD/MM/YYYY, MM/DD/YYYY, YYYY-MM-DDTHH:MM:SS with an optional zone)");
      return false;
    }
    if (label_kind_ == LabelKind::none) label_kind_ = parsed.kind;
    if (parsed.kind != label_kind_) {
      fail(s, at() + quote_token(field) + " is a " + label_kind_name(parsed.kind) +
                  ", but the labels above are of kind " + label_kind_name(label_kind_));
      return false;
    }
    // The series is analysed in the order of its rows: a time column
    // that goes back in time means the rows are not in time order.
    if (!label_order_.add(parsed)) {
      fail(s, at() + quote_token(field) + " comes before " + quote_token(last_label_) +
                  " on the row above" +
                  (field.find('/') != std::string_view::npos
                       ? " (read day first or month first, as the column's other dates allow)"
                       : "") +
                  ": the rows are not in time order, and the series is analysed in the order "
                  "of its rows; sort the rows by the time column first (for a newest-first "
                  "file, reverse the rows)");
      return false;
    }
    last_label_.assign(field);
    label = std::string(field);
    return true;
  }

  // The number in a value field, with the file's decimal mark; false when refused.
  bool read_number(Sink& s, std::string_view field, ParsedNumber& out) {
    const auto at = [&] { return where() + ", " + column_words(s.column) + ": "; };
    if (comma_is_decimal()) {
      if (field.find('.') != std::string_view::npos) {
        fail(s, at() + quote_token(field) +
                    " has a decimal point, but with --decimal-comma ',' is the decimal mark");
        return false;
      }
      out = parse_decimal_comma(field);
    } else if (delimiter_ != Delimiter::comma) {
      const CommaShape shape = comma_shape(field);
      if (shape == CommaShape::decimal || shape == CommaShape::ambiguous) {
        out = parse_decimal_comma(field);
        auto& seen_line = shape == CommaShape::decimal ? s.comma_line : s.ambiguous_line;
        auto& seen_token = shape == CommaShape::decimal ? s.comma_token : s.ambiguous_token;
        if (seen_line == 0) {
          seen_line = line_no_;
          seen_token = std::string(field);
        }
      } else {
        out = parse_number(field);
        if (out.kind == TokenKind::number && field.find('.') != std::string_view::npos &&
            s.point_line == 0) {
          s.point_line = line_no_;
          s.point_token = std::string(field);
        }
      }
      if (s.point_line != 0 && (s.comma_line != 0 || s.ambiguous_line != 0)) {
        const std::string& comma = s.comma_line ? s.comma_token : s.ambiguous_token;
        fail(s, at() + "the column mixes " + quote_token(comma) + " and " +
                    quote_token(s.point_token) + " (line " + std::to_string(s.point_line) +
                    "); thousands separators are not read, and a decimal comma must be used "
                    "throughout (or forced with --decimal-comma)");
        return false;
      }
    } else {
      out = parse_number(field);
    }
    switch (out.kind) {
      case TokenKind::number:
      case TokenKind::nan:
        return true;
      case TokenKind::not_a_number:
        fail(s, at() + quote_token(field) + " is not a number" +
                    (field.find(',') != std::string_view::npos && delimiter_ != Delimiter::comma
                         ? " (a decimal comma has digits on both sides, as in \"0,5\"; see "
                           "--decimal-comma)"
                         : ""));
        return false;
      case TokenKind::infinite:
        fail(s, at() + quote_token(field) + ": infinite values are not accepted");
        return false;
      case TokenKind::out_of_range:
        fail(s, at() + quote_token(field) + " is outside the range of double precision");
        return false;
    }
    return false;
  }

  // ---- the end ----------------------------------------------------------

  Series finish() {
    if (!planned_) {
      throw InputError(source_ + ": no observations" +
                       (header_.empty() ? std::string() : " below the header line"));
    }
    const bool index = tracking_index_ && index_ok_ && index_rows_ >= 2;
    if (tracking_index_ && dates_only_ && date_rows_ >= 2 && disorder_line_ != 0) {
      const std::string where_disorder = source_ + ", line " + std::to_string(disorder_line_) +
                                         ", " + column_words(first_) + ": " +
                                         quote_token(disorder_token_) + " comes before " +
                                         quote_token(disorder_before_) + " on the row above";
      if (!options_.column.given()) {
        throw InputError(where_disorder +
                         ": the rows are not in time order, and the series is analysed in the "
                         "order of its rows; sort the rows by date first (for a newest-first "
                         "file, reverse the rows), or give --column to read them in file order "
                         "without labels");
      }
      notices_.push_back(where_disorder +
                         ": the dates are not in increasing order, so the rows "
                         "are read in file order, without labels");
    }
    if (sinks_.size() == 2 && !index) sinks_.erase(sinks_.begin());
    Sink& s = sinks_.front();
    if (!index && label_index_ == none) {
      s.labelled = false;
      s.labels.clear();
    }
    std::string why;
    if (value_auto_) {
      if (index && label_index_ != none) {
        why = "reading " + column_words(s.column) +
              ", the first numeric column besides the time "
              "column after " +
              column_words(first_) +
              ", which increases strictly like an id "
              "or a row number (--column " +
              std::to_string(first_ + 1) + " reads it instead)";
      } else if (index) {
        why = "reading " + column_words(s.column) + ", with " + column_words(first_) +
              " as row labels: it increases strictly, like an index, a year or a date";
        if (index_kind_ == LabelKind::number) why += " (--column 1 reads it instead)";
      } else if (had_alternative_ && label_index_ != none) {
        why = "reading " + column_words(s.column) +
              ", the first numeric column besides the time column: it does not increase "
              "strictly, so it is no id or row number (choose another with --column)";
      } else if (had_alternative_) {
        why = "reading " + column_words(s.column) +
              ", the first numeric column: it does not increase strictly, so it is not taken "
              "as row labels (" +
              (index_break_.empty() ? std::string() : index_break_ + "; ") +
              "choose with --column)";
      } else if (multi_column_) {
        why = "reading " + column_words(s.column) + ", the first numeric column" +
              (label_index_ != none ? " besides the time column" : "") +
              " (choose another with --column)";
      }
    } else if (index) {
      why = "using " + column_words(first_) + " as row labels: it increases strictly";
    }
    if (!index && !index_break_.empty() && !(value_auto_ && had_alternative_))
      notices_.push_back(column_words(first_) + " is not taken as row labels: " + index_break_);
    if (!why.empty()) notices_.insert(notices_.begin(), why);
    if (!s.error.empty() && !index) throw InputError(s.error);
    if (!s.error.empty()) {
      throw InputError(s.error + " (" + column_words(s.column) + " is read because " +
                       column_words(first_) + " increases strictly; choose with --column)");
    }
    if (s.ambiguous_line != 0 && s.comma_line == 0) {
      throw InputError(source_ + ", line " + std::to_string(s.ambiguous_line) + ", " +
                       column_words(s.column) + ": " + quote_token(s.ambiguous_token) +
                       " could have a decimal comma or a thousands separator; give "
                       "--decimal-comma if ',' is the decimal mark");
    }
    if (s.held == 0 && s.values.empty()) {
      throw InputError(source_ + ": no observations: every row's value is missing (" +
                       count_of(s.skipped, "row") + " skipped)");
    }
    Series series;
    series.values = std::move(s.values);
    series.column = column_name(s.column);
    if (s.labelled) {
      series.labels = std::move(s.labels);
      const std::size_t lc = label_index_ == none ? first_ : label_index_;
      series.label_column = column_name(lc);
      series.label_kind = label_kind_name(label_index_ == none ? index_kind_ : label_kind_);
    }
    for (const std::size_t c : value_columns_)
      if (!(index && c == first_)) series.value_columns.push_back(c + 1);
    series.rows = std::move(s.rows);
    series.row_count = data_rows_;
    if (s.skipped) {
      notices_.push_back(count_of(s.skipped, "row") +
                         " with a missing value skipped; positions are " + "rows of the input");
    }
    series.notices = std::move(notices_);
    return series;
  }

  std::string where() const { return source_ + ", line " + std::to_string(line_no_); }

  // The name stored in the result: the header's text, or a number counted from 1 when there is no
  // header or its field is empty. Messages use column_words(), which gives the number in either
  // case.
  std::string column_name(std::size_t c) const {
    if (c < header_.size() && !header_[c].empty()) return header_[c];
    return "column " + std::to_string(c + 1);
  }

  std::string column_words(std::size_t c) const {
    std::string out = "column " + std::to_string(c + 1);
    if (c < header_.size()) out += " (" + quote_token(header_[c]) + ")";
    return out;
  }

  LineReader lines_;
  const std::string& source_;
  const ReadOptions& options_;
  std::uint64_t line_no_ = 0;
  std::string_view line_text_;  // the line being handled
  Delimiter delimiter_ = Delimiter::spaces;
  bool started_ = false, planned_ = false;
  std::vector<std::string> header_;
  // Views into the line being handled; they are stale once the next line is read.
  std::vector<std::string_view> fields_;
  std::vector<std::uint64_t> pending_blanks_;

  bool pair_checked_ = false, pairing_ = false, pair_decimal_ = false, all_grouping_ = false;
  bool pairs_indexed_ = true;
  std::size_t pair_count_ = 0;
  std::uint64_t half_line_ = 0;  // the first line like "3," while pairing
  std::string half_token_;
  double last_pair_ = 0;
  std::vector<std::pair<std::uint64_t, std::string>> buffered_;

  std::size_t value_index_ = none, label_index_ = none;
  bool value_auto_ = false, multi_column_ = false, had_alternative_ = false;
  std::vector<Sink> sinks_;  // [0] is the reading preferred when both are kept
  LabelKind label_kind_ = LabelKind::none;

  std::size_t first_ = 0;  // 1 past an unnamed index column (pandas' to_csv)
  std::vector<std::size_t> value_columns_;
  bool tracking_index_ = false, index_ok_ = true;
  bool dates_only_ = true;
  LabelKind date_kind_ = LabelKind::none;
  LabelOrder date_order_{false};
  std::uint64_t date_rows_ = 0, disorder_line_ = 0;
  std::string last_date_token_, disorder_token_, disorder_before_;
  LabelOrder label_order_{false};  // a time column never goes back
  std::string last_label_;
  LabelKind index_kind_ = LabelKind::none;
  LabelOrder index_order_{true};  // an index increases strictly
  std::string last_index_text_, index_break_;
  std::uint64_t index_rows_ = 0;
  std::uint64_t data_rows_ = 0;
  std::vector<std::string> notices_;
};

}  // namespace

struct ExactSeriesReader::Lines {
  Lines(std::istream& in, const std::string& source, const ReadOptions& options)
      : in(in), reader(in, source, options) {}
  std::istream& in;
  Reader reader;
};

ExactSeriesReader::ExactSeriesReader(std::istream& in, const std::string& source,
                                     const ReadOptions& options)
    : lines_(std::make_unique<Lines>(in, source, options)), source_(source) {}

ExactSeriesReader::~ExactSeriesReader() = default;

void ExactSeriesReader::read_from(std::uint64_t first_line) {
  lines_->in.clear();
  lines_->reader.read_from(first_line);
  if (lines_->in.bad()) throw InputError(source_ + ": read error");
}

bool ExactSeriesReader::takes_plain_rows() const { return lines_->reader.takes_plain_rows(); }

void ExactSeriesReader::plain_rows(std::uint64_t rows, std::uint64_t last_line,
                                   std::uint64_t point_line, std::string_view point_token) {
  lines_->reader.plain_rows(rows, last_line, point_line, point_token);
}

std::size_t ExactSeriesReader::values_read() const { return lines_->reader.values_read(); }

std::uint64_t ExactSeriesReader::data_rows() const { return lines_->reader.data_rows(); }

const Values& ExactSeriesReader::values() const { return lines_->reader.values(); }

Series ExactSeriesReader::finish() { return lines_->reader.end(); }

Series read_series(std::istream& in, const std::string& source, const ReadOptions& options) {
  Reader reader(in, source, options);
  Series series = reader.run();
  // Checked before the series is returned, so a stream that failed partway does not pass for a
  // shorter input.
  if (in.bad()) throw InputError(source + ": read error");
  return series;
}

}  // namespace vorbr::cli
