/*
 * Cuts a stream into lines through a fixed 64 KiB buffer, which next() scans for '\n' and refill()
 * reloads once used up, so a line may be pieced together from several buffers.
 */
#include "line_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "input_error.hpp"

namespace vorbr::cli {

bool LineReader::refill() {
  in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  size_ = static_cast<std::size_t>(in_.gcount());
  pos_ = 0;
  return size_ > 0;
}

LineReader::Status LineReader::next(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (pos_ == size_ && !refill()) break;
    any = true;
    const char* begin = buffer_.data() + pos_;
    const void* found = std::memchr(begin, '\n', size_ - pos_);
    const std::size_t take = found ? static_cast<const char*>(found) - begin : size_ - pos_;
    // Tested before the append, so the string cannot outgrow the limit, which counts a '\r' but
    // not the '\n'. The rest of the line stays unread: a further call would go on inside it.
    if (line.size() + take > longest_) {
      ++number_;
      return Status::too_long;
    }
    line.append(begin, take);
    pos_ += take;
    if (found) {
      ++pos_;
      break;
    }
  }
  if (!any) return Status::end;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (number_ == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  ++number_;
  return Status::line;
}

std::ifstream open_text_file(const std::string& path, const char* what) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    throw InputError(path + ": cannot open: " + std::strerror(errno));
  // Opening a directory can succeed and fail only on the first read.
  if (S_ISDIR(st.st_mode))
    throw InputError(path + ": is a directory, not a file of " + std::string(what));
  std::ifstream file(path, std::ios::binary);
  if (!file) throw InputError(path + ": cannot open: " + std::strerror(errno));
  return file;
}

}  // namespace vorbr::cli
