// SHA-256 of byte strings and of arrays of doubles in memory order, for
// pinning results to the last bit. Written from the definition of the hash
// (FIPS 180-4); checked against its published test vectors in the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace pq_pinned {

// Incremental hash: update collects bytes into 64-byte blocks, compress folds each full block into
// state_, and hex_digest pads the message and prints the state. How the input is split between
// update calls does not affect the digest.
class sha256 {
 public:
  sha256() { reset(); }

  // The old contents of block_ may stay, because only its first buffered_ bytes count.
  void reset() {
    state_ = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
              0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    buffered_ = 0;
    total_bytes_ = 0;
  }

  void update(const void *data, std::size_t size) {
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    total_bytes_ += size;
    while (size > 0) {
      // Since buffered_ is below 64 here, at least one byte is taken each time and the loop ends.
      // A 100-byte update on an empty buffer compresses 64 bytes and keeps 36.
      const std::size_t take = size < 64 - buffered_ ? size : 64 - buffered_;
      std::memcpy(block_.data() + buffered_, bytes, take);
      buffered_ += take;
      bytes += take;
      size -= take;
      if (buffered_ == 64) {
        compress(block_.data());
        buffered_ = 0;
      }
    }
  }

  // Lower-case hexadecimal digest; the object must be reset before reuse.
  std::string hex_digest() {
    // Must be saved before the padding, because update adds the padding bytes to total_bytes_ as
    // well.
    const std::uint64_t bit_length = total_bytes_ * 8u;
    const unsigned char one_bit = 0x80;
    update(&one_bit, 1);
    // Zeros run up to byte 56, leaving 8 bytes for the length. If the marker byte ends beyond
    // that, they spill into another block: a 60-byte message reaches 61, gets 3 zeros to close the
    // block and 56 more in the next.
    const unsigned char zero = 0;
    while (buffered_ != 56) update(&zero, 1);
    unsigned char length_bytes[8];
    for (int i = 0; i < 8; ++i) {
      length_bytes[i] = static_cast<unsigned char>(bit_length >> (56 - 8 * i));
    }
    // Fills the block to exactly 64 bytes, so update compresses it and state_ is final before it
    // is printed.
    update(length_bytes, 8);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint32_t word : state_) {
      // Takes four bits at a time from the top, keeping leading zeros, so each word gives 8 digits
      // and the digest 64.
      for (int shift = 28; shift >= 0; shift -= 4) text += digits[(word >> shift) & 0xfu];
    }
    return text;
  }

 private:
  // n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value.
  static std::uint32_t rotate_right(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

  void compress(const unsigned char *block) {
    static constexpr std::uint32_t k[64] = {
        0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
        0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
        0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
        0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
        0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
        0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
        0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
        0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
        0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
        0xc67178f2u};
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // Assembles big-endian words by shifts, so the result does not depend on the byte order of
      // the machine. Widening before the shift keeps the top byte out of signed arithmetic.
      w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
             (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 =
          rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 =
          rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
      // Unsigned sums wrap modulo 2^32, as the hash requires.
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
      // Each bit comes from f where e has a 1 and from g where it has a 0.
      const std::uint32_t choice = (e & f) ^ (~e & g);
      const std::uint32_t t1 = h + s1 + choice + k[i] + w[i];
      const std::uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
      const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
      const std::uint32_t t2 = s0 + majority;
      // The order matters: each variable is copied onward before it is overwritten, and e needs
      // the old d.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
  }

  std::array<std::uint32_t, 8> state_{};
  std::array<unsigned char, 64> block_{};
  // Stays between 0 and 63 between calls.
  std::size_t buffered_ = 0;
  std::uint64_t total_bytes_ = 0;
};

inline std::string sha256_hex(const void *data, std::size_t size) {
  sha256 hash;
  hash.update(data, size);
  return hash.hex_digest();
}

// Digest of `count` doubles as they lie in memory (little-endian IEEE 754 on
// the platforms the library is built for), so any change of a bit shows.
inline std::string digest_doubles(const double *values, std::size_t count) {
  // Because bytes are hashed and not values, 0.0 and -0.0 give different digests although they
  // compare equal.
  return sha256_hex(values, count * sizeof(double));
}

}  // namespace pq_pinned
