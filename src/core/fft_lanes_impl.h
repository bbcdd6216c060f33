// Plans and lane transforms over one instance of pocketfft, for fft.cc (the
// x86-64 baseline, which also runs its scalar transforms on these plans) and
// fft_lanes_avx2.cc (AVX2, in a namespace of its own so that no AVX2
// instantiation can stand in for a baseline one at link time).
// Included inside the namespace that holds that instance's `pocketfft`,
// after <new> and psyquant.h (std::bad_alloc, pq_status).

// Four doubles: pocketfft's arithmetic on it is the scalar arithmetic in
// four lanes. Data must be aligned to 32 bytes, as the vector is.
using fft_lanes4 = ::pq::lanes4;
using fft_lanes2 = ::pq::lanes2;

// The element a real transform runs on: one value per point.
template <typename Value>
using real_point = Value;

// A plan of one kind: its pocketfft transform and the point it transforms,
// complex (re, im) or real, over any Value (double, or a vector of lanes).
template <template <typename> class Transform, template <typename> class Point>
struct fft_plan_of {
  explicit fft_plan_of(std::size_t n) : plan(n) {}
  template <typename Value>
  using point = Point<Value>;
  Transform<double> plan;
};
using complex_plan = fft_plan_of<pocketfft::detail::pocketfft_c, pocketfft::detail::cmplx>;
using real_plan = fft_plan_of<pocketfft::detail::pocketfft_r, real_point>;

// A plan of `length` points; null for length 0 or on any failure.
template <typename Plan>
Plan *make_plan(std::size_t length) {
  if (length == 0) return nullptr;
  try {
    return new Plan(length);
  } catch (...) {
    return nullptr;
  }
}

// Runs `plan` in place over `data`, read as points of Value: PQ_OK;
// PQ_ERR_NO_MEMORY (pocketfft's scratch refused); PQ_ERR_NUMERICAL (any
// other exception).
template <typename Value, typename Plan>
pq_status exec_plan(Plan &plan, double *data, double scale, bool forward) {
  using point = typename Plan::template point<Value>;
  try {
    plan.plan.exec(reinterpret_cast<point *>(data), scale, forward);
  } catch (const std::bad_alloc &) {
    return PQ_ERR_NO_MEMORY;
  } catch (...) {
    return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

// Lane plans cross into the other instance as opaque pointers, with their
// kind beside them: a complex_plan when `is_complex`, else a real_plan.
inline void *make_lanes_plan(bool is_complex, std::size_t length) {
  if (is_complex) return make_plan<complex_plan>(length);
  return make_plan<real_plan>(length);
}
inline void destroy_lanes_plan(bool is_complex, void *plan) {
  if (is_complex) {
    delete static_cast<complex_plan *>(plan);
  } else {
    delete static_cast<real_plan *>(plan);
  }
}
template <typename Value>
pq_status exec_lanes_plan(void *plan, bool is_complex, double *data, double scale, bool forward) {
  if (is_complex) return exec_plan<Value>(*static_cast<complex_plan *>(plan), data, scale, forward);
  return exec_plan<Value>(*static_cast<real_plan *>(plan), data, scale, forward);
}
