// Every problem the user can fix (bad input, bad option, not enough memory)
// is thrown as an InputError carrying the complete one-line message; main
// prints it and exits with status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace vorbr::cli {

struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace vorbr::cli
