// Cost per value of the library's correctly rounded exp, expm1, sinh and tanh
// against the C library's (glibc's, loaded from libm.so.6 at run time,
// because inside this build the C names bind to the library's own), over the
// argument ranges the metrics use. Each iteration maps 4096 arguments; the
// counter ns_per_value is the time of one value, and accurate_per_million the
// share of calls the rounding test sent to the accurate phase.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace {

constexpr std::size_t kValues = 4096;

using unary = double (*)(double);

std::vector<double> arguments(double lowest, double highest) {
  std::mt19937_64 generator(kValues);
  std::uniform_real_distribution<double> uniform(lowest, highest);
  std::vector<double> x(kValues);
  for (double &v : x) v = uniform(generator);
  return x;
}

unary glibc_function(const char *name) {
  void *libm = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  void *symbol = libm ? dlsym(libm, name) : nullptr;
  if (!symbol) {
    std::fprintf(stderr, "no %s in libm.so.6\n", name);
    std::abort();
  }
  return reinterpret_cast<unary>(symbol);
}

void report(benchmark::State &state, std::uint64_t accurate_before) {
  const double values = static_cast<double>(state.iterations() * kValues);
  state.counters["ns_per_value"] =
      benchmark::Counter(values * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["accurate_per_million"] =
      static_cast<double>(pq::accurate_phase_calls() - accurate_before) / values * 1e6;
}

void map_function(benchmark::State &state, unary f, double lowest, double highest) {
  const std::vector<double> x = arguments(lowest, highest);
  std::vector<double> y(kValues);
  const std::uint64_t before = pq::accurate_phase_calls();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i) y[i] = f(x[i]);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  report(state, before);
}

void exp_lanes(benchmark::State &state) {
  const std::vector<double> x = arguments(-50.0, 5.0);
  std::vector<double> y(kValues);
  const std::uint64_t before = pq::accurate_phase_calls();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; i += pq::kLanes) pq::cr_exp_lanes(&x[i], &y[i]);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  report(state, before);
}

void library_exp(benchmark::State &s) { map_function(s, pq::cr_exp, -50.0, 5.0); }
void glibc_exp(benchmark::State &s) { map_function(s, glibc_function("exp"), -50.0, 5.0); }
void library_expm1(benchmark::State &s) { map_function(s, pq::cr_expm1, -10.0, 0.0); }
void glibc_expm1(benchmark::State &s) { map_function(s, glibc_function("expm1"), -10.0, 0.0); }
void library_sinh(benchmark::State &s) { map_function(s, pq::cr_sinh, 0.0, 4.0); }
void glibc_sinh(benchmark::State &s) { map_function(s, glibc_function("sinh"), 0.0, 4.0); }
void library_tanh(benchmark::State &s) { map_function(s, pq::cr_tanh, -3.0, 3.0); }
void glibc_tanh(benchmark::State &s) { map_function(s, glibc_function("tanh"), -3.0, 3.0); }

BENCHMARK(library_exp);
BENCHMARK(exp_lanes);
BENCHMARK(glibc_exp);
BENCHMARK(library_expm1);
BENCHMARK(glibc_expm1);
BENCHMARK(library_sinh);
BENCHMARK(glibc_sinh);
BENCHMARK(library_tanh);
BENCHMARK(glibc_tanh);

}  // namespace
