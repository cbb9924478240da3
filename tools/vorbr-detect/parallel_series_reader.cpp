#include "parallel_series_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <streambuf>
#include <vector>

#include "input_error.hpp"
#include "line_reader.hpp"
#include "run/parallel.hpp"
#include "run/thread_count.hpp"

namespace vorbr::cli {
namespace {

// Lines the exact reader meets one at a time at the start (a header,
// comments, the first data line) before the fast checks may take over;
// past them it reads the whole text.
constexpr std::uint64_t kHeadLines = 4096;
// The longest line the fast checks take; longer ones go to the exact reader.
constexpr std::size_t kLongestPlain = 64;

// The text as the exact reader's stream, a window of it at a time.
class TextWindow : public std::streambuf {
 public:
  explicit TextWindow(std::string_view text) : text_(text) {}
  void show(std::size_t from, std::size_t to) {
    char* base = const_cast<char*>(text_.data());
    setg(base + from, base + from, base + to);
  }

 private:
  std::string_view text_;
};

// One thread's chunk: text[from, to), whose first line is numbered
// first_line and whose values go to values[at, at + lines).
struct Chunk {
  std::size_t from = 0, to = 0;
  std::uint64_t lines = 0, first_line = 0;
  std::size_t at = 0;
  // What the fast checks took: the first `plain` lines; stop is where the
  // first line they refused begins (to when none).
  std::uint64_t plain = 0;
  std::size_t stop = 0;
  std::uint64_t point = 0;  // 1 + the index of the first with a decimal point; 0: none
  std::string_view point_token;
};

std::uint64_t count_lines(std::string_view text, std::size_t from, std::size_t to) {
  if (to <= from) return 0;
  const std::uint64_t ends =
      static_cast<std::uint64_t>(std::count(text.data() + from, text.data() + to, '\n'));
  return ends + (text[to - 1] != '\n' ? 1 : 0);
}

// The line at p (ending at a newline or at end) when the fast checks take
// it: one number in plain decimal or scientific notation, finite, nothing
// else, at most kLongestPlain bytes. Returns where the line ends, or
// nullptr. One pass: std::from_chars reads the number and stops at the
// first byte that is not part of it, which must end the line.
const char* plain_number_at(const char* p, const char* end, double& value) {
  if (p == end) return nullptr;
  const char first = *p;
  // No sign but '-', no "inf" or "nan" (from_chars takes them), no space.
  if (!(first == '-' || first == '.' || (first >= '0' && first <= '9'))) return nullptr;
  const auto [stop, ec] = std::from_chars(p, end, value, std::chars_format::general);
  if (ec != std::errc() || (stop != end && *stop != '\n')) return nullptr;
  if (static_cast<std::size_t>(stop - p) > kLongestPlain || !std::isfinite(value)) return nullptr;
  return stop;
}

// Parses the chunk's lines into values until one is refused.
void parse_chunk(std::string_view text, Chunk& c, double* values) {
  const char* p = text.data() + c.from;
  const char* const end = text.data() + c.to;
  std::uint64_t plain = 0;
  while (p < end) {
    double value;
    const char* const line_end = plain_number_at(p, end, value);
    if (line_end == nullptr) break;
    values[plain] = value;
    if (c.point == 0 && std::memchr(p, '.', static_cast<std::size_t>(line_end - p)) != nullptr) {
      c.point = plain + 1;
      c.point_token = std::string_view(p, static_cast<std::size_t>(line_end - p));
    }
    ++plain;
    p = line_end + 1;
  }
  c.plain = plain;
  c.stop = p < end ? static_cast<std::size_t>(p - text.data()) : c.to;
}

// The largest number of rows one series holds (as series_reader.cpp).
constexpr std::uint64_t kMostRows = 2147483646;

}  // namespace

bool plain_number(std::string_view line, double& value) {
  const char* const end = line.data() + line.size();
  return plain_number_at(line.data(), end, value) == end;
}

Series read_series_text(std::string_view text, const std::string& source,
                        const ReadOptions& options, int threads, std::size_t chunk_bytes) {
  TextWindow window(text);
  std::istream in(&window);
  ExactSeriesReader exact(in, source, options);

  // The first lines, one at a time, until plain lines only append.
  std::size_t pos = 0;
  std::uint64_t line = 1;
  while (pos < text.size() && !exact.takes_plain_rows()) {
    if (line > kHeadLines) {
      window.show(pos, text.size());
      exact.read_from(line);
      return exact.finish();
    }
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    const std::size_t next =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
    window.show(pos, next);
    exact.read_from(line);
    pos = next;
    ++line;
  }
  if (pos == text.size()) return exact.finish();

  // The rest in chunks cut at line ends, one a thread.
  const std::size_t rest = text.size() - pos;
  const int members = static_cast<int>(
      std::clamp<std::size_t>(rest / std::max<std::size_t>(chunk_bytes, 1), 1,
                              static_cast<std::size_t>(vorbr::frame::thread_count(threads))));
  std::vector<Chunk> chunks(static_cast<std::size_t>(members));
  std::size_t from = pos;
  for (int i = 0; i < members; ++i) {
    std::size_t to = i + 1 == members ? text.size() : pos + rest / members * (i + 1);
    if (to < from) to = from;
    if (to < text.size()) {
      const void* nl = std::memchr(text.data() + to, '\n', text.size() - to);
      to = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1
              : text.size();
    }
    chunks[i].from = from;
    chunks[i].to = to;
    from = to;
  }
  vorbr::engine::share_out(members, 0, members - 1, 1, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t i = a; i <= b; ++i)
      chunks[i].lines = count_lines(text, chunks[i].from, chunks[i].to);
  });
  const std::size_t head = exact.values_read();
  std::size_t at = head;
  for (Chunk& c : chunks) {
    c.first_line = line;
    c.at = at;
    line += c.lines;
    at += c.lines;
  }
  Values values;
  try {
    values.resize(at);
  } catch (const std::bad_alloc&) {
    throw InputError(source + ": out of memory for " + std::to_string(at) + " values");
  }
  std::copy(exact.values().begin(), exact.values().end(), values.begin());
  vorbr::engine::share_out(members, 0, members - 1, 1, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t i = a; i <= b; ++i)
      parse_chunk(text, chunks[i], values.data() + chunks[i].at);
  });

  // In order: a chunk's plain lines are counted to the exact reader, and
  // from its first refused line on the exact reader reads it, its values
  // put after them.
  std::size_t written = head;
  for (const Chunk& c : chunks) {
    std::size_t exact_from = c.from;
    std::uint64_t exact_line = c.first_line;
    if (exact.takes_plain_rows() && exact.data_rows() + c.plain <= kMostRows && c.plain > 0) {
      if (written != c.at)
        std::copy(values.begin() + c.at, values.begin() + c.at + c.plain, values.begin() + written);
      written += c.plain;
      exact.plain_rows(c.plain, c.first_line + c.plain - 1,
                       c.point ? c.first_line + c.point - 1 : 0, c.point_token);
      exact_from = c.stop;
      exact_line = c.first_line + c.plain;
    }
    if (exact_from == c.to) continue;
    const std::size_t before = exact.values_read();
    window.show(exact_from, c.to);
    exact.read_from(exact_line);
    const auto& read = exact.values();
    std::copy(read.begin() + before, read.end(), values.begin() + written);
    written += read.size() - before;
  }
  values.resize(written);
  Series series = exact.finish();
  series.values = std::move(values);
  return series;
}

std::unique_ptr<char[]> read_file_bytes(int fd, std::size_t size, const std::string& path,
                                        int threads) {
  std::unique_ptr<char[]> text;
  try {
    text = std::make_unique_for_overwrite<char[]>(size);
  } catch (const std::bad_alloc&) {
    throw InputError(path + ": out of memory for its " + std::to_string(size) + " bytes");
  }
  // Pieces of 4 MiB read on every thread: a copy from the page cache
  // runs at memory speed on each, and pages of the buffer are touched by
  // the thread that fills them.
  constexpr std::int64_t piece = std::int64_t{1} << 22;
  const std::int64_t pieces = static_cast<std::int64_t>((size + piece - 1) / piece);
  std::atomic<int> failure{0};  // errno of the first failed read; -1: the file ended early
  vorbr::engine::share_out(
      vorbr::frame::thread_count(threads), 0, pieces - 1, 1, [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t k = a; k <= b; ++k) {
          std::size_t at = static_cast<std::size_t>(k * piece);
          const std::size_t end = std::min(size, at + static_cast<std::size_t>(piece));
          while (at < end && failure.load(std::memory_order_relaxed) == 0) {
            const ssize_t got = ::pread(fd, text.get() + at, end - at, static_cast<off_t>(at));
            if (got > 0) {
              at += static_cast<std::size_t>(got);
            } else if (got == 0) {
              int none = 0;
              failure.compare_exchange_strong(none, -1);
            } else if (errno != EINTR) {
              int none = 0;
              failure.compare_exchange_strong(none, errno);
            }
          }
        }
      });
  if (const int e = failure.load(); e == -1)
    throw InputError(path + ": read error: the file got shorter while it was read");
  else if (e != 0)
    throw InputError(path + ": read error: " + std::strerror(e));
  return text;
}

Series read_series_file(const std::string& path, const ReadOptions& options, int threads) {
  std::ifstream checked = open_text_file(path, "numbers");  // the tool's words when it cannot
  struct stat st {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // Read into memory of our own, not mapped: a mapped file that shrinks
    // or fails to read kills the process with SIGBUS, where a read fails
    // with a message.
    struct Close {
      int fd;
      ~Close() { ::close(fd); }
    } close_fd{fd};
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    const std::unique_ptr<char[]> text = read_file_bytes(fd, size, path, threads);
    return read_series_text(std::string_view(text.get(), size), path, options, threads);
  }
  if (fd >= 0) ::close(fd);
  // Not a regular file, or empty: read whole.
  std::string text;
  char buffer[1 << 16];
  while (checked.read(buffer, sizeof buffer) || checked.gcount() > 0)
    text.append(buffer, static_cast<std::size_t>(checked.gcount()));
  if (checked.bad()) throw InputError(path + ": read error");
  return read_series_text(text, path, options, threads);
}

Series read_series_stdin(const std::string& source, const ReadOptions& options, int threads) {
  std::string text;
  std::size_t size = 0;
  for (;;) {
    if (text.size() - size < (std::size_t{1} << 20))
      text.resize(std::max<std::size_t>(2 * text.size(), std::size_t{1} << 20));
    const ssize_t got = ::read(STDIN_FILENO, text.data() + size, text.size() - size);
    if (got > 0) {
      size += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      throw InputError(source + ": read error: " + std::strerror(errno));
    }
  }
  text.resize(size);
  return read_series_text(text, source, options, threads);
}

}  // namespace vorbr::cli
