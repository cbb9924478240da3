// vorbr-detect's main under another name, so a test can run the whole
// tool in its own process, many times over.
#define main vorbr_detect_main
#include "../../tools/vorbr-detect/main.cpp"
