// Lane transforms over one instance of pocketfft, for fft.cc (the x86-64
// baseline) and fft_lanes_avx2.cc (AVX2, in a namespace of its own so that
// no AVX2 instantiation can stand in for a baseline one at link time).
// Included inside the namespace that holds that instance's `pocketfft`.

// Four doubles: pocketfft's arithmetic on it is the scalar arithmetic in
// four lanes. Data must be aligned to 32 bytes, as the vector is.
using fft_lanes4 = ::pq::lanes4;
using fft_lanes2 = ::pq::lanes2;

struct lanes_cplan {
  explicit lanes_cplan(std::size_t n) : plan(n) {}
  pocketfft::detail::pocketfft_c<double> plan;
};
struct lanes_rplan {
  explicit lanes_rplan(std::size_t n) : plan(n) {}
  pocketfft::detail::pocketfft_r<double> plan;
};

inline void *make_lanes_cplan(std::size_t length) {
  if (length == 0) return nullptr;
  try {
    return new lanes_cplan(length);
  } catch (...) {
    return nullptr;
  }
}
inline void *make_lanes_rplan(std::size_t length) {
  if (length == 0) return nullptr;
  try {
    return new lanes_rplan(length);
  } catch (...) {
    return nullptr;
  }
}
inline void destroy_lanes_cplan(void *plan) { delete static_cast<lanes_cplan *>(plan); }
inline void destroy_lanes_rplan(void *plan) { delete static_cast<lanes_rplan *>(plan); }

inline int exec_lanes_c(void *plan, double *data, double scale, bool forward) {
  try {
    static_cast<lanes_cplan *>(plan)->plan.exec(
        reinterpret_cast<pocketfft::detail::cmplx<fft_lanes4> *>(data), scale, forward);
  } catch (...) {
    return -1;
  }
  return 0;
}
inline int exec_lanes_r(void *plan, double *data, double scale, bool forward) {
  try {
    static_cast<lanes_rplan *>(plan)->plan.exec(reinterpret_cast<fft_lanes4 *>(data), scale,
                                                forward);
  } catch (...) {
    return -1;
  }
  return 0;
}

// Without AVX2, four lanes emulated in SSE2 halves run slower than four
// scalar transforms, while two lanes in one SSE2 vector run faster. So the
// baseline path splits the four lanes into two pairs, transforms each pair
// in place in a scratch array and puts the lanes back. Lane arithmetic is the
// same in every case, so the bits are too.
inline int exec_pairs(void *plan, bool complex_plan, double *data, std::size_t doubles_per_lane,
                      double scale, bool forward) {
  // doubles_per_lane: 2n for complex plans (re, im per point), n for real.
  const std::size_t values = complex_plan ? doubles_per_lane / 2 : doubles_per_lane;
  const std::size_t parts = complex_plan ? 2 : 1;  // re/im per point
  double *pair = static_cast<double *>(std::malloc(2 * doubles_per_lane * sizeof(double)));
  if (pair == nullptr) return -1;
  int result = 0;
  for (std::size_t half = 0; half < 2 && result == 0; ++half) {
    // Point j of the 4-lane layout holds `parts` groups of 4 lanes; the pair
    // layout holds `parts` groups of 2.
    for (std::size_t j = 0; j < values; ++j) {
      for (std::size_t part = 0; part < parts; ++part) {
        const double *from = data + (j * parts + part) * 4 + 2 * half;
        double *to = pair + (j * parts + part) * 2;
        to[0] = from[0];
        to[1] = from[1];
      }
    }
    try {
      if (complex_plan) {
        static_cast<lanes_cplan *>(plan)->plan.exec(
            reinterpret_cast<pocketfft::detail::cmplx<fft_lanes2> *>(pair), scale, forward);
      } else {
        static_cast<lanes_rplan *>(plan)->plan.exec(reinterpret_cast<fft_lanes2 *>(pair), scale,
                                                    forward);
      }
    } catch (...) {
      result = -1;
    }
    for (std::size_t j = 0; j < values && result == 0; ++j) {
      for (std::size_t part = 0; part < parts; ++part) {
        double *to = data + (j * parts + part) * 4 + 2 * half;
        const double *from = pair + (j * parts + part) * 2;
        to[0] = from[0];
        to[1] = from[1];
      }
    }
  }
  std::free(pair);
  return result;
}
