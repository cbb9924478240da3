// Writes a whole file so that it is either replaced completely or left as
// it was: a half-written picture never takes the place of a good one.
//
// Only a regular file, or a name that does not exist yet, is written: a
// device, a pipe, a socket or a directory is refused. A symbolic link is
// followed to its target, which is replaced; the link itself stays.
#pragma once

#include <string>

namespace vorbr::cli {

// Throws InputError naming the path when the file cannot or may not be
// written.
void write_file_atomically(const std::string& path, const std::string& content);

// Throws the InputError write_file_atomically would for a path it must
// refuse (a device, pipe, socket or directory), before any work is done.
void check_output_path(const std::string& path);

// True when both paths name the same existing file.
bool same_file(const std::string& a, const std::string& b);

}  // namespace vorbr::cli
