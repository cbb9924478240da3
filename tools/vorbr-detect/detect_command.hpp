// The whole vorbr-detect command: its arguments in, its exit status out,
// every message on standard error. main() is only this; tests run it in
// their own process, many times over.
#pragma once

namespace vorbr::cli {

int detect_command(int argc, char** argv);

}  // namespace vorbr::cli
