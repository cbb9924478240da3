// Runs a function on a thread of its own with a stack of a chosen size.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace vorbr_test {

inline void on_stack(std::size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t t;
  auto trampoline = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(0, pthread_create(&t, &attr, trampoline, const_cast<std::function<void()>*>(&f)));
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace vorbr_test
