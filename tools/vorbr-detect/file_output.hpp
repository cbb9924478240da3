// Writes a whole file so that it is either replaced completely or left as
// it was: a half-written picture never takes the place of a good one.
//
// Only a regular file, or a name that does not exist yet, is written: a
// device, a pipe, a socket or a directory is refused. A symbolic link is
// followed to its target, which is replaced; the link itself stays.
//
// Nothing the run reads or prints through is replaced: a named input,
// standard input, standard output and standard error are compared by
// device and inode, whatever name reaches them (/dev/stdout, a link, a
// second name). And a file is replaced only where the caller could write
// it in place: one they may not write, or one that belongs to someone else
// (replacing it would change its owner; in a sticky directory the system
// forbids it), is refused with a message.
#pragma once

#include <string>
#include <vector>

namespace vorbr::cli {

// A file the run reads, by what it is to the run ("the input file") and
// its name.
struct ReadFile {
  std::string role;
  std::string path;
};

// Throws InputError naming the path when the file cannot or may not be
// written.
void write_file_atomically(const std::string& path, const std::string& content,
                           const std::vector<ReadFile>& inputs = {});

// Throws the InputError write_file_atomically would for a path it must
// refuse, before any work is done.
void check_output_path(const std::string& path, const std::vector<ReadFile>& inputs = {});

}  // namespace vorbr::cli
