// The parallel reader against the exact one: texts whose lines the fast
// checks refuse somewhere (a comment, a blank line, a missing value, a
// comma, a carriage return, a second column, a bad token), cut into chunks
// of a few bytes on several threads, must give the same series bit for bit
// or the same message, line numbers included.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "input_error.hpp"
#include "number_token.hpp"
#include "parallel_series_reader.hpp"
#include "series_reader.hpp"

namespace {

using vorbr::cli::InputError;
using vorbr::cli::MissingValues;
using vorbr::cli::ReadOptions;
using vorbr::cli::Series;

struct Outcome {
  std::optional<Series> series;
  std::string message;
};

template <class Read>
Outcome outcome_of(const Read& read) {
  Outcome out;
  try {
    out.series = read();
  } catch (const InputError& e) {
    out.message = e.what();
  }
  return out;
}

void expect_same(const Outcome& fast, const Outcome& exact, const std::string& what) {
  ASSERT_EQ(fast.series.has_value(), exact.series.has_value())
      << what << ": " << fast.message << " | " << exact.message;
  if (!exact.series) {
    EXPECT_EQ(fast.message, exact.message) << what;
    return;
  }
  const Series &a = *fast.series, &b = *exact.series;
  ASSERT_EQ(a.values.size(), b.values.size()) << what;
  EXPECT_EQ(0, std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)))
      << what;
  EXPECT_EQ(a.column, b.column) << what;
  EXPECT_EQ(a.labels, b.labels) << what;
  EXPECT_EQ(a.rows, b.rows) << what;
  EXPECT_EQ(a.row_count, b.row_count) << what;
  EXPECT_EQ(a.notices, b.notices) << what;
}

std::string many(const char* line, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += line;
  return out;
}

TEST(ParallelReader, ReadsEveryTextAsTheExactReaderDoes) {
  const std::string plain = many("1.5\n-2\n3e-2\n.5\n", 20);
  struct Case {
    const char* name;
    std::string text;
    MissingValues missing = MissingValues::error;
  };
  const Case cases[] = {
      {"plain", plain},
      {"no newline at the end", plain + "7"},
      {"header and comments first", "# made by hand\nflow\n\n" + plain},
      {"a comment inside", plain + "# half way\n" + plain},
      {"a blank line inside", plain + "\n" + plain},
      {"a blank line inside, skipped", plain + "\n" + plain, MissingValues::skip},
      {"missing values, skipped", plain + "NA\n" + plain + "null\n4\n", MissingValues::skip},
      {"a missing value refused", plain + "NaN\n" + plain},
      {"blank lines at the end", plain + "\n\n\n"},
      {"carriage returns", many("1.5\r\n2\r\n", 30)},
      {"carriage returns from half way", plain + many("1.5\r\n2\r\n", 30)},
      {"decimal commas after points", plain + "0,5\n" + plain},
      {"decimal commas throughout", many("0,5\n1,25\n", 30)},
      {"a bad token", plain + "1.5.5\n" + plain},
      {"a token out of range", plain + "1e999\n" + plain},
      {"infinity", plain + "inf\n"},
      {"a plus sign", plain + "+5\n" + plain},
      {"a second column half way", plain + "1 2\n" + plain},
      {"an index column", many("1,5\n2,6\n3,4\n", 20)},
      {"a byte-order mark", "\xEF\xBB\xBF" + plain},
      {"a line of spaces", plain + "   \n" + plain},
      {"a long number", plain + std::string(100, '1') + "\n" + plain},
  };
  for (const Case& c : cases) {
    ReadOptions options;
    options.missing = c.missing;
    const Outcome exact = outcome_of([&] {
      std::istringstream in(c.text);
      return vorbr::cli::read_series(in, "t.txt", options);
    });
    for (const std::size_t chunk : {1, 5, 13, 1 << 16})
      for (const int threads : {1, 3}) {
        const Outcome fast = outcome_of(
            [&] { return vorbr::cli::read_series_text(c.text, "t.txt", options, threads, chunk); });
        expect_same(fast, exact,
                    std::string(c.name) + ", chunks of " + std::to_string(chunk) + ", " +
                        std::to_string(threads) + " threads");
      }
  }
}

// The fast checks take only what the exact parser reads to the same value.
TEST(ParallelReader, PlainNumbersAreTheExactParsersNumbers) {
  for (const char* token :
       {"0", "-0", "1.5", "-2.25e-3", ".5", "5.", "1E5", "4.9e-324", "1e-400"}) {
    double value = 0.0;
    if (!vorbr::cli::plain_number(token, value)) continue;
    const auto parsed = vorbr::cli::parse_number(token);
    ASSERT_EQ(parsed.kind, vorbr::cli::TokenKind::number) << token;
    EXPECT_EQ(0, std::memcmp(&parsed.value, &value, sizeof value)) << token;
  }
  double value = 0.0;
  for (const char* token : {"", "+5", "-", "1e", "inf", "nan", "0x10", "1,5", "1 ", "1e999"})
    EXPECT_FALSE(vorbr::cli::plain_number(token, value)) << token;
}

// A file is read into memory of the tool's own: one that is cut short
// while it is read, or cannot be read, gives a message, never a crash
// (a mapped file that shrinks kills the process with SIGBUS).
TEST(ParallelReader, FileBytesAreReadWholeOrRefusedWithAMessage) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string path = (dir / ("vorbr_file_bytes_" + std::to_string(getpid()))).string();
  std::string text;  // several of the reader's pieces, the last one short
  for (int i = 0; text.size() < (std::size_t{9} << 20); ++i) text += std::to_string(i) + "\n";
  std::ofstream(path, std::ios::binary) << text;
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  for (const int threads : {1, 4}) {
    const auto bytes = vorbr::cli::read_file_bytes(fd, text.size(), path, threads);
    EXPECT_EQ(0, std::memcmp(bytes.get(), text.data(), text.size())) << threads << " threads";
  }
  struct Case {
    const char* name;
    int fd;
    std::size_t size;
    std::string message;
  };
  const int directory = ::open(dir.c_str(), O_RDONLY);
  const Case cases[] = {
      {"cut short since it was measured", fd, text.size() + 100,
       path + ": read error: the file got shorter while it was read"},
      {"a read that fails", directory, 100, path + ": read error: " + std::strerror(EISDIR)},
  };
  for (const Case& c : cases)
    for (const int threads : {1, 4}) {
      try {
        vorbr::cli::read_file_bytes(c.fd, c.size, path, threads);
        ADD_FAILURE() << c.name << ": read";
      } catch (const InputError& e) {
        EXPECT_EQ(e.what(), c.message) << c.name;
      }
    }
  ::close(directory);
  ::close(fd);
  std::remove(path.c_str());
}

}  // namespace
