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

// What a file is to this run, when it is one the run reads or prints
// through: the standard streams by their descriptors, the named inputs by
// name. Empty when it is none of them.
std::string role_in_run(const struct stat& st, const std::vector<ReadFile>& inputs) {
  static constexpr const char* streams[] = {"standard input", "standard output", "standard error"};
  for (int fd = 0; fd < 3; ++fd) {
    struct stat s {};
    if (fstat(fd, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino) return streams[fd];
  }
  for (const ReadFile& f : inputs) {
    struct stat s {};
    if (stat(f.path.c_str(), &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino)
      return f.role;
  }
  return {};
}

bool may_write(const std::string& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// The target of `path`, refused unless it is a regular file or new, none
// of the run's own files, and one the caller could write in place.
std::string writable_target(const std::string& path, const std::vector<ReadFile>& inputs,
                            struct stat& st, bool& exists) {
  // stat follows every link the system does, /dev/stdout and
  // /proc/self/fd/N included, to the object a write would reach.
  struct stat reached {};
  if (stat(path.c_str(), &reached) == 0) {
    const std::string role = role_in_run(reached, inputs);
    const bool regular = S_ISREG(reached.st_mode);
    if (!role.empty()) {
      refuse(path,
             "it is " + role +
                 (regular ? std::string("; choose another name for the picture")
                          : std::string(" (") +
                                (S_ISFIFO(reached.st_mode) ? "a pipe" : kind_of(reached.st_mode)) +
                                "); the picture is written only to a regular file"));
    }
  } else if (errno != ENOENT) {
    refuse(path, std::strerror(errno));
  }
  std::string target = final_target(path, st, exists);
  if (exists && !S_ISREG(st.st_mode)) {
    refuse(path, std::string("it is ") + kind_of(st.st_mode) +
                     "; the picture is written only to a regular file");
  }
  const std::string directory = directory_of(target);
  if (!may_write(directory, W_OK | X_OK)) refuse(path, std::strerror(errno));
  if (exists && geteuid() != 0) {
    // A file is replaced by a new one renamed over it: only the directory's
    // permission is asked, so the file's own rules are checked here.
    if (st.st_uid != geteuid()) {
      refuse(path, "it belongs to another user (uid " + std::to_string(st.st_uid) +
                       "); replacing it would make it yours: choose another name");
    }
    if (!may_write(target, W_OK)) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      refuse(path, std::string("it is read-only (mode ") + mode +
                       "); make it writable or choose another name");
    }
  }
  return target;
}

}  // namespace

void check_output_path(const std::string& path, const std::vector<ReadFile>& inputs) {
  struct stat st {};
  bool exists = false;
  (void)writable_target(path, inputs, st, exists);
}

void write_file_atomically(const std::string& path, const std::string& content,
                           const std::vector<ReadFile>& inputs) {
  struct stat st {};
  bool exists = false;
  const std::string target = writable_target(path, inputs, st, exists);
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

}  // namespace vorbr::cli
