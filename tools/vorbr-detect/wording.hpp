// Counted nouns and ordinals for messages: "1 segment", "3 segments",
// "every 2nd position".
#pragma once

#include <cstddef>
#include <string>

namespace vorbr::cli {

// "1 segment", "0 segments": the count and the noun, with an s unless the
// count is one.
std::string counted(std::size_t count, const std::string& noun);

// "1st", "2nd", "3rd", "4th", "11th", "12th", "13th", "21st", ...
std::string ordinal(std::size_t n);

}  // namespace vorbr::cli
