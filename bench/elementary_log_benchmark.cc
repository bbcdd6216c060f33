// Cost per call of the library's log10 and pow against the C library's, on
// the arguments of the loudness and tonality loops: scalar, and per value for
// the four-lane forms. Inside this program log10 and pow bind to the
// library's own, so glibc's are looked up in libm.so.6 at run time. The
// counter ns_per_value divides by the values computed; accurate_share gives
// the share of calls that reached the accurate phase.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace {

constexpr std::size_t kValues = 4096;

using unary_function = double (*)(double);
using binary_function = double (*)(double, double);

template <typename F>
F libm_function(const char *name) {
  void *libm = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  return libm == nullptr ? nullptr : reinterpret_cast<F>(dlsym(libm, name));
}

// Band intensities and bin powers: 10^u for u in [-12, 8].
std::vector<double> powers() {
  std::mt19937_64 engine(7);
  std::uniform_real_distribution<double> exponent(-12.0, 8.0);
  std::vector<double> x(kValues);
  for (double &v : x) v = std::pow(10.0, exponent(engine));
  return x;
}

// The loudness's x^0.25 of excitation ratios and 10^(l/10) of levels.
struct pow_arguments {
  std::vector<double> x;
  std::vector<double> y;
};

pow_arguments pow_arguments_of(int kind) {
  std::mt19937_64 engine(8);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  pow_arguments a{std::vector<double>(kValues), std::vector<double>(kValues)};
  for (std::size_t i = 0; i < kValues; ++i) {
    a.x[i] = kind == 0 ? 10.0 : 0.75 + 1e4 * unit(engine);
    a.y[i] = kind == 0 ? -3.0 + 12.0 * unit(engine) : 0.25;
  }
  return a;
}

void report(benchmark::State &state, std::uint64_t accurate_before) {
  const double values = static_cast<double>(state.iterations() * kValues);
  state.counters["ns_per_value"] =
      benchmark::Counter(values * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["accurate_share"] =
      static_cast<double>(pq::accurate_phase_calls() - accurate_before) / values;
}

void BM_Log10(benchmark::State &state, unary_function f) {
  const std::vector<double> x = powers();
  std::vector<double> out(kValues);
  const std::uint64_t before = pq::accurate_phase_calls();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i) out[i] = f(x[i]);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, before);
}

void BM_Log10Lanes(benchmark::State &state) {
  const std::vector<double> x = powers();
  std::vector<double> out(kValues);
  const std::uint64_t before = pq::accurate_phase_calls();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; i += pq::kLanes) pq::cr_log10_lanes(&x[i], &out[i]);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, before);
}

void BM_Pow(benchmark::State &state, binary_function f, int kind) {
  const pow_arguments a = pow_arguments_of(kind);
  std::vector<double> out(kValues);
  const std::uint64_t before = pq::accurate_phase_calls();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i) out[i] = f(a.x[i], a.y[i]);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, before);
}

void BM_PowLanes(benchmark::State &state, int kind) {
  const pow_arguments a = pow_arguments_of(kind);
  std::vector<double> out(kValues);
  const std::uint64_t before = pq::accurate_phase_calls();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; i += pq::kLanes) {
      pq::cr_pow_lanes(&a.x[i], &a.y[i], &out[i]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  report(state, before);
}

double library_log10(double x) { return pq::cr_log10(x); }
double library_pow(double x, double y) { return pq::cr_pow(x, y); }

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("BM_ElementaryLog10/library", BM_Log10, library_log10);
  if (const auto f = libm_function<unary_function>("log10")) {
    benchmark::RegisterBenchmark("BM_ElementaryLog10/glibc", BM_Log10, f);
  }
  benchmark::RegisterBenchmark("BM_ElementaryLog10/library_lanes", BM_Log10Lanes);
  const char *kinds[] = {"ten_to_level", "excitation_quarter_power"};
  for (int kind = 0; kind < 2; ++kind) {
    const std::string suffix = std::string("/") + kinds[kind];
    benchmark::RegisterBenchmark(("BM_ElementaryPow/library" + suffix).c_str(), BM_Pow, library_pow,
                                 kind);
    if (const auto f = libm_function<binary_function>("pow")) {
      benchmark::RegisterBenchmark(("BM_ElementaryPow/glibc" + suffix).c_str(), BM_Pow, f, kind);
    }
    benchmark::RegisterBenchmark(("BM_ElementaryPow/library_lanes" + suffix).c_str(), BM_PowLanes,
                                 kind);
  }
  return true;
}();

}  // namespace
