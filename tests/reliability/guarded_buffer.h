// An output buffer of doubles with guard zones on both sides. The payload
// starts filled with one NaN pattern and the guards with another, so that a
// check afterwards tells whether anything was written at all, where the
// writing stopped, and whether anything landed outside the capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pq_reliability {

// Quiet NaNs with payloads that no computation produces.
constexpr std::uint64_t kUnwrittenBits = 0x7FF8DEADBEEF0001ULL;
constexpr std::uint64_t kGuardBits = 0x7FF8BAD0BAD0BAD1ULL;
// A frame count no export stores: tells "not written" apart from 0.
constexpr std::size_t kFramesUnwritten = 0xF00DF00DF00DF00DULL;

inline std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

class GuardedBuffer {
 public:
  static constexpr std::size_t kGuardDoubles = 32;

  explicit GuardedBuffer(std::size_t capacity)
      : capacity_(capacity), storage_(capacity + 2 * kGuardDoubles) {
    reset();
  }

  // Refills payload and guards without allocating.
  void reset() {
    for (std::size_t i = 0; i < storage_.size(); ++i) {
      const bool guard = i < kGuardDoubles || i >= kGuardDoubles + capacity_;
      storage_[i] = from_bits(guard ? kGuardBits : kUnwrittenBits);
    }
  }

  double *data() { return storage_.data() + kGuardDoubles; }
  const double *data() const { return storage_.data() + kGuardDoubles; }
  std::size_t capacity() const { return capacity_; }
  double operator[](std::size_t i) const { return data()[i]; }

  bool guards_intact() const {
    for (std::size_t i = 0; i < kGuardDoubles; ++i) {
      if (bits_of(storage_[i]) != kGuardBits) return false;
      if (bits_of(storage_[kGuardDoubles + capacity_ + i]) != kGuardBits) return false;
    }
    return true;
  }

  bool is_unwritten(std::size_t i) const { return bits_of(data()[i]) == kUnwrittenBits; }

  // True when no element of [from, capacity) was written.
  bool unwritten_from(std::size_t from) const {
    for (std::size_t i = from; i < capacity_; ++i) {
      if (!is_unwritten(i)) return false;
    }
    return true;
  }

  bool untouched() const { return unwritten_from(0); }

 private:
  std::size_t capacity_;
  std::vector<double> storage_;
};

}  // namespace pq_reliability
