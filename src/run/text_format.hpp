// printf-style text for the engine's messages and penalty sources: every
// message the engine builds is short, so one bounded buffer serves all.
#pragma once

#include <cstdio>
#include <string>

namespace vorbr::engine {

std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

}  // namespace vorbr::engine
