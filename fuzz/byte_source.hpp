// Turns a fuzzer's input bytes into integers and doubles. Once the bytes
// run out every read yields zero, so each input decodes to one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorbr_fuzz {

class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  template <class T>
  T raw() {
    unsigned char buf[sizeof(T)] = {};
    for (auto& b : buf) b = byte();
    T v;
    std::memcpy(&v, buf, sizeof v);
    return v;
  }

  // A value in [lo, hi] from one or two bytes (hi - lo < 65536).
  int in_range(int lo, int hi) {
    const std::uint32_t span = static_cast<std::uint32_t>(hi - lo) + 1;
    const std::uint32_t v = span <= 256 ? byte() : raw<std::uint16_t>();
    return lo + static_cast<int>(v % span);
  }

  std::size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Doubles worth trying as keys and observations: ties, signed zeros,
// infinities, NaN, extremes, and (for the rest) the raw bits.
inline double pick_double(ByteSource& in) {
  const std::uint8_t code = in.byte();
  switch (code % 16) {
    case 0:
      return 0.0;
    case 1:
      return -0.0;
    case 2:
      return 1.0;
    case 3:
      return -1.0;
    case 4:
      return __builtin_inf();
    case 5:
      return -__builtin_inf();
    case 6:
      return __builtin_nan("");
    case 7:
      return 1.7976931348623157e308;
    case 8:
      return 4.9e-324;
    case 9:
      return static_cast<double>(code >> 4);
    case 10:
      return static_cast<double>(code >> 4) * 0.25;
    default:
      return in.raw<double>();
  }
}

inline int pick_int(ByteSource& in) {
  const std::uint8_t code = in.byte();
  switch (code % 8) {
    case 0:
      return 0;
    case 1:
      return 2147483647;
    case 2:
      return -2147483647 - 1;
    case 3:
    case 4:
      return (code >> 3) - 16;
    default:
      return in.raw<int>();
  }
}

}  // namespace vorbr_fuzz
