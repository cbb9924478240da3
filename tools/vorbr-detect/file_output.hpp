// Writes a whole file so that it is either replaced completely or left as
// it was: a half-written picture never takes the place of a good one.
#pragma once

#include <string>

namespace vorbr::cli {

// Throws InputError naming the path when the file cannot be written.
void write_file_atomically(const std::string& path, const std::string& content);

// True when both paths name the same existing file.
bool same_file(const std::string& a, const std::string& b);

}  // namespace vorbr::cli
