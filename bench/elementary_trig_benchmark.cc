// Cost per call of the library's sin, cos, sincos, atan and atan2 against
// glibc's, in the argument ranges the library uses. Inside this program the
// C names bind to the library's functions, so glibc's are fetched from
// libm.so.6 with dlsym. The counter accurate_per_call is the share of calls
// that went to the accurate phase.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace {

using unary = double (*)(double);
using binary = double (*)(double, double);
using pair_of = void (*)(double, double *, double *);

constexpr std::size_t kArguments = 4096;

void *libm() {
  static void *handle = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <typename F>
F glibc(const char *name) {
  return reinterpret_cast<F>(dlsym(libm(), name));
}

// Argument ranges: 0 phases in [-pi, pi], 1 twiddles in [0, pi/4], 2 phases
// of long signals in [0, 2^31), 3 the Bark scale's atan in [0, 20].
std::vector<double> arguments(int range) {
  std::mt19937_64 g(range);
  const double low[] = {-3.141592653589793, 0.0, 0.0, 0.0};
  const double high[] = {3.141592653589793, 0.7853981633974483, 0x1p31, 20.0};
  std::uniform_real_distribution<double> d(low[range], high[range]);
  std::vector<double> x(kArguments);
  for (double &v : x) v = d(g);
  return x;
}

void finish(benchmark::State &state, std::uint64_t accurate_before) {
  const double calls = static_cast<double>(state.iterations()) * kArguments;
  state.counters["ns_per_call"] =
      benchmark::Counter(calls * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["accurate_per_call"] =
      static_cast<double>(pq::accurate_phase_calls() - accurate_before) / calls;
}

void run_unary(benchmark::State &state, unary f) {
  const std::vector<double> x = arguments(static_cast<int>(state.range(0)));
  const std::uint64_t before = pq::accurate_phase_calls();
  for (auto _ : state) {
    for (const double v : x) benchmark::DoNotOptimize(f(v));
  }
  finish(state, before);
}

void run_pair(benchmark::State &state, pair_of f) {
  const std::vector<double> x = arguments(static_cast<int>(state.range(0)));
  const std::uint64_t before = pq::accurate_phase_calls();
  double s;
  double c;
  for (auto _ : state) {
    for (const double v : x) {
      f(v, &s, &c);
      benchmark::DoNotOptimize(s);
      benchmark::DoNotOptimize(c);
    }
  }
  finish(state, before);
}

// atan2 of FFT bins: Gaussian parts.
void run_binary(benchmark::State &state, binary f) {
  std::mt19937_64 g(7);
  std::normal_distribution<double> normal;
  std::vector<double> re(kArguments);
  std::vector<double> im(kArguments);
  for (std::size_t i = 0; i < kArguments; ++i) {
    re[i] = normal(g);
    im[i] = normal(g);
  }
  const std::uint64_t before = pq::accurate_phase_calls();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kArguments; ++i) benchmark::DoNotOptimize(f(im[i], re[i]));
  }
  finish(state, before);
}

void BM_SinLibrary(benchmark::State &state) { run_unary(state, pq::cr_sin); }
void BM_SinGlibc(benchmark::State &state) { run_unary(state, glibc<unary>("sin")); }
void BM_CosLibrary(benchmark::State &state) { run_unary(state, pq::cr_cos); }
void BM_CosGlibc(benchmark::State &state) { run_unary(state, glibc<unary>("cos")); }
void BM_SincosLibrary(benchmark::State &state) { run_pair(state, pq::cr_sincos); }
void BM_SincosGlibc(benchmark::State &state) { run_pair(state, glibc<pair_of>("sincos")); }
void BM_AtanLibrary(benchmark::State &state) { run_unary(state, pq::cr_atan); }
void BM_AtanGlibc(benchmark::State &state) { run_unary(state, glibc<unary>("atan")); }
void BM_Atan2Library(benchmark::State &state) { run_binary(state, pq::cr_atan2); }
void BM_Atan2Glibc(benchmark::State &state) { run_binary(state, glibc<binary>("atan2")); }

BENCHMARK(BM_SinLibrary)->ArgName("range")->DenseRange(0, 2);
BENCHMARK(BM_SinGlibc)->ArgName("range")->DenseRange(0, 2);
BENCHMARK(BM_CosLibrary)->ArgName("range")->DenseRange(0, 2);
BENCHMARK(BM_CosGlibc)->ArgName("range")->DenseRange(0, 2);
BENCHMARK(BM_SincosLibrary)->ArgName("range")->DenseRange(0, 2);
BENCHMARK(BM_SincosGlibc)->ArgName("range")->DenseRange(0, 2);
BENCHMARK(BM_AtanLibrary)->ArgName("range")->Arg(3);
BENCHMARK(BM_AtanGlibc)->ArgName("range")->Arg(3);
BENCHMARK(BM_Atan2Library);
BENCHMARK(BM_Atan2Glibc);

}  // namespace
