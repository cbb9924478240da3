#include "file_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "input_error.hpp"

namespace vorbr::cli {

void write_file_atomically(const std::string& path, const std::string& content) {
  std::vector<char> temp(path.begin(), path.end());
  const char suffix[] = ".tmp-XXXXXX";
  temp.insert(temp.end(), suffix, suffix + sizeof suffix);  // with the terminating 0
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw InputError(path + ": cannot write: " + std::strerror(errno));
  auto fail = [&](int error) {
    close(fd);
    unlink(temp.data());
    throw InputError(path + ": cannot write: " + std::strerror(error));
  };
  // mkstemp makes the file private; give it the mode a plain create would.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) fail(errno);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t wrote = write(fd, content.data() + done, content.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temp.data());
    throw InputError(path + ": cannot write: " + std::strerror(error));
  }
  if (std::rename(temp.data(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temp.data());
    throw InputError(path + ": cannot write: " + std::strerror(error));
  }
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace vorbr::cli
