#include "series_reader.hpp"

#include <limits>
#include <new>
#include <string_view>

#include "input_error.hpp"
#include "line_reader.hpp"
#include "number_token.hpp"

namespace vorbr::cli {
namespace {

// The library numbers observations with 32-bit integers.
constexpr std::size_t most_values = std::numeric_limits<int>::max() - 1;

enum class Delimiter { spaces, tab, semicolon, comma };

Delimiter guess_delimiter(std::string_view line) {
  if (line.find('\t') != std::string_view::npos) return Delimiter::tab;
  if (line.find(';') != std::string_view::npos) return Delimiter::semicolon;
  if (line.find(',') != std::string_view::npos) return Delimiter::comma;
  return Delimiter::spaces;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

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

bool skipped(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (is_blank(line[i]) || line[i] == '\r')) ++i;
  return i == line.size() || line[i] == '#';
}

bool looks_numeric(std::string_view field) {
  return parse_number(field).kind != TokenKind::not_a_number;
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

class Reader {
 public:
  Reader(std::istream& in, const std::string& source, const ColumnChoice& choice)
      : lines_(in, longest_line), source_(source), choice_(choice) {}

  Series run() {
    Series series;
    std::string line;
    std::vector<std::string_view> fields;
    bool first = true;
    while (next_content_line(line)) {
      if (first) {
        first = false;
        delimiter_ = guess_delimiter(line);
        split(line, delimiter_, fields);
        // A header names columns: text with no number in it. Control bytes
        // mean a binary file, which is reported as such, not as a header.
        bool header = true;
        for (auto f : fields) header = header && !looks_numeric(f);
        for (unsigned char c : line) header = header && (c >= 0x20 || c == '\t') && c != 0x7f;
        if (header) {
          for (auto f : fields) header_.emplace_back(f);
          choose_column_from_header();
          continue;
        }
      } else {
        split(line, delimiter_, fields);
      }
      if (!chosen_) choose_column_from_first_row(fields);
      take_value(fields, series.values);
    }
    if (series.values.empty()) {
      throw InputError(source_ + ": no observations" +
                       (header_.empty() ? std::string() : " below the header line"));
    }
    series.column = label();
    return series;
  }

 private:
  bool next_content_line(std::string& line) {
    for (;;) {
      switch (lines_.next(line)) {
        case LineReader::Status::end:
          return false;
        case LineReader::Status::too_long:
          throw InputError(where() + ": line longer than " + std::to_string(longest_line >> 20) +
                           " MiB; is this a text file of numbers?");
        case LineReader::Status::line:
          // Spreadsheet exports often start with a UTF-8 byte-order mark.
          if (lines_.number() == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
          if (!skipped(line)) return true;
      }
    }
  }

  std::string where() const { return source_ + ", line " + std::to_string(lines_.number()); }

  std::string label() const {
    if (column_ < header_.size() && !header_[column_].empty()) return header_[column_];
    return "column " + std::to_string(column_ + 1);
  }

  std::string column_words() const {
    std::string out = "column " + std::to_string(column_ + 1);
    if (column_ < header_.size()) out += " (" + quote_token(header_[column_]) + ")";
    return out;
  }

  void choose_column_from_header() {
    if (!choice_.name.empty()) {
      for (std::size_t i = 0; i < header_.size(); ++i) {
        if (header_[i] == choice_.name) {
          column_ = i;
          chosen_ = true;
          return;
        }
      }
      throw InputError(source_ + ": unknown column " + quote_token(choice_.name) +
                       "; the header line has " + list_names(header_));
    }
    if (choice_.index != 0) {
      if (choice_.index > header_.size()) {
        throw InputError(source_ + ": unknown column " + std::to_string(choice_.index) +
                         "; the header line has " + std::to_string(header_.size()) + " column" +
                         (header_.size() == 1 ? "" : "s"));
      }
      column_ = choice_.index - 1;
      chosen_ = true;
    }
    // Otherwise the first numeric column of the first data line decides.
  }

  void choose_column_from_first_row(const std::vector<std::string_view>& fields) {
    if (chosen_) return;
    chosen_ = true;
    if (!choice_.name.empty()) {
      throw InputError(source_ + ": unknown column " + quote_token(choice_.name) +
                       "; there is no header line to name columns (use --column NUMBER)");
    }
    if (choice_.index != 0) {
      if (choice_.index > fields.size()) {
        throw InputError(where() + ": unknown column " + std::to_string(choice_.index) +
                         "; the line has " + std::to_string(fields.size()) + " column" +
                         (fields.size() == 1 ? "" : "s"));
      }
      column_ = choice_.index - 1;
      return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (looks_numeric(fields[i])) {
        column_ = i;
        return;
      }
    }
    throw InputError(where() + ": no numeric column (choose one with --column)");
  }

  void take_value(const std::vector<std::string_view>& fields, std::vector<double>& values) {
    if (column_ >= fields.size()) {
      throw InputError(where() + ": no " + column_words() + "; the line has " +
                       std::to_string(fields.size()) + " column" + (fields.size() == 1 ? "" : "s"));
    }
    const std::string_view field = fields[column_];
    const ParsedNumber parsed = parse_number(field);
    const std::string at = where() + ", " + column_words() + ": ";
    switch (parsed.kind) {
      case TokenKind::number:
        break;
      case TokenKind::not_a_number:
        throw InputError(at + (field.empty() ? std::string("empty field, expected a number")
                                             : quote_token(field) + " is not a number"));
      case TokenKind::nan:
        throw InputError(at + quote_token(field) + ": NaN (a missing value?) is not accepted");
      case TokenKind::infinite:
        throw InputError(at + quote_token(field) + ": infinite values are not accepted");
      case TokenKind::out_of_range:
        throw InputError(at + quote_token(field) + " is outside the range of double precision");
    }
    if (values.size() == most_values) {
      throw InputError(where() + ": more than " + std::to_string(most_values) +
                       " observations, more than one series can hold");
    }
    try {
      values.push_back(parsed.value);
    } catch (const std::bad_alloc&) {
      throw InputError(where() + ": out of memory after " + std::to_string(values.size()) +
                       " observations");
    }
  }

  LineReader lines_;
  const std::string& source_;
  const ColumnChoice& choice_;
  Delimiter delimiter_ = Delimiter::spaces;
  std::vector<std::string> header_;
  std::size_t column_ = 0;
  bool chosen_ = false;
};

}  // namespace

Series read_series(std::istream& in, const std::string& source, const ColumnChoice& choice) {
  Reader reader(in, source, choice);
  Series series = reader.run();
  if (in.bad()) throw InputError(source + ": read error");
  return series;
}

}  // namespace vorbr::cli
