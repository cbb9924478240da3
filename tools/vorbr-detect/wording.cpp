/*
 * Both helpers append an English suffix chosen from the number alone, and neither keeps state.
 */
#include "wording.hpp"

namespace vorbr::cli {

std::string counted(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string ordinal(std::size_t n) {
  const std::size_t last_two = n % 100;
  const char* suffix = "th";
  // The teens skip the switch: 112 leaves 12 and stays "112th", while 122 leaves 22 and becomes
  // "122nd".
  if (last_two < 11 || last_two > 13) {
    switch (n % 10) {
      case 1:
        suffix = "st";
        break;
      case 2:
        suffix = "nd";
        break;
      case 3:
        suffix = "rd";
        break;
      default:
        break;
    }
  }
  return std::to_string(n) + suffix;
}

}  // namespace vorbr::cli
