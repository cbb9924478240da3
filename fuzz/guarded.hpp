// An output array the way a careless host might pass it: exactly the
// elements the routine may use, with canary elements on both sides that
// must come back untouched. Writes past the canaries are AddressSanitizer's.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

namespace vorbr_fuzz {

template <class T>
class Guarded {
 public:
  static constexpr std::size_t guard = 8;

  Guarded(std::size_t size, T fill) : size_(size), fill_(fill), buf_(size + 2 * guard, fill) {}

  T* data() { return buf_.data() + guard; }
  const T* data() const { return buf_.data() + guard; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }

  bool guards_intact() const {
    for (std::size_t g = 0; g < guard; ++g)
      if (!same(buf_[g], fill_) || !same(buf_[guard + size_ + g], fill_)) return false;
    return true;
  }

  // Every element still holds the fill value.
  bool untouched() const {
    for (const T& v : buf_)
      if (!same(v, fill_)) return false;
    return true;
  }

  // Bitwise equality of the elements (not the guards).
  bool same_elements(const Guarded& other) const {
    return size_ == other.size_ && std::memcmp(data(), other.data(), size_ * sizeof(T)) == 0;
  }

 private:
  static bool same(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

  std::size_t size_;
  T fill_;
  std::vector<T> buf_;
};

}  // namespace vorbr_fuzz
