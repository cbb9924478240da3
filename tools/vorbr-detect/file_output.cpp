#include "file_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "input_error.hpp"

namespace vorbr::cli {
namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw InputError(path + ": cannot write: " + why);
}

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The file a write to `path` lands in: symbolic links followed (also one
// whose target does not exist yet). `st` receives the target's status and
// `exists` whether it is there.
std::string final_target(const std::string& path, struct stat& st, bool& exists) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) refuse(path, std::strerror(errno));
      exists = false;
      return current;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return current;
    }
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t len = readlink(current.c_str(), target.data(), target.size() - 1);
    if (len < 0) refuse(path, std::strerror(errno));
    const std::string next(target.data(), static_cast<std::size_t>(len));
    current = !next.empty() && next[0] == '/' ? next : directory_of(current) + "/" + next;
  }
  refuse(path, std::strerror(ELOOP));
}

void write_all(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t wrote = write(fd, content.data() + done, content.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw errno;
    }
    done += static_cast<std::size_t>(wrote);
  }
}

// The target of `path`, refused unless it is a regular file or new.
std::string writable_target(const std::string& path, struct stat& st, bool& exists) {
  std::string target = final_target(path, st, exists);
  if (exists && !S_ISREG(st.st_mode)) {
    refuse(path, std::string("it is ") + kind_of(st.st_mode) +
                     "; the picture is written only to a regular file");
  }
  return target;
}

}  // namespace

void check_output_path(const std::string& path) {
  struct stat st {};
  bool exists = false;
  const std::string target = writable_target(path, st, exists);
  if (access(directory_of(target).c_str(), W_OK | X_OK) != 0) refuse(path, std::strerror(errno));
}

void write_file_atomically(const std::string& path, const std::string& content) {
  struct stat st {};
  bool exists = false;
  const std::string target = writable_target(path, st, exists);
  // A short temporary name beside the target, so that every file name the
  // system allows for the target also works for its temporary.
  std::string temp = directory_of(target) + "/.vorbr-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) refuse(path, std::strerror(errno));
  try {
    // mkstemp makes the file private; give it the mode the file had, or a
    // plain create would give.
    mode_t mode = 0;
    if (exists) {
      mode = st.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) throw errno;
    if (exists && (st.st_uid != geteuid() || st.st_gid != getegid()))
      (void)!fchown(fd, st.st_uid, st.st_gid);  // best effort: only root may give files away
    write_all(fd, content);
    if (close(fd) != 0) {
      const int error = errno;
      unlink(temp.c_str());
      refuse(path, std::strerror(error));
    }
  } catch (int error) {
    close(fd);
    unlink(temp.c_str());
    refuse(path, std::strerror(error));
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    refuse(path, std::strerror(error));
  }
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace vorbr::cli
