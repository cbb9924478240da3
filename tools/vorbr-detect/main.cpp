// vorbr-detect: change points of a series read from a file or a pipe
// (detect_command.cpp).
#include "detect_command.hpp"

int main(int argc, char** argv) { return vorbr::cli::detect_command(argc, argv); }
