// The module as a host sees it: loaded by path, routines found by name.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "vorbr.h"

namespace vorbr_test {

struct Module {
  Module() : handle(dlopen(VORBR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    isort = find<decltype(&iquicksort_)>("iquicksort_");
    dsort = find<decltype(&dquicksort_)>("dquicksort_");
    vorbp = find<decltype(&vorbp_)>("vorbp_");
  }
  ~Module() { dlclose(handle); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  template <class F>
  F find(const char* name) {
    void* p = dlsym(handle, name);
    if (p == nullptr) throw std::runtime_error(std::string("dlsym: ") + name);
    return reinterpret_cast<F>(p);
  }

  void* handle;
  decltype(&iquicksort_) isort;
  decltype(&dquicksort_) dsort;
  decltype(&vorbp_) vorbp;
};

// One module per test process.
inline Module& module() {
  static Module m;
  return m;
}

}  // namespace vorbr_test
