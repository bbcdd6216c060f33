// Cost per call of the library's elementary functions against glibc's, over
// arguments in the ranges where the library calls each one, and per lane of
// the lane forms. In this build exp, pow, sin and the rest bind to the
// library's own functions, so glibc's are taken from libm.so.6 by dlopen.
// The counter per_call is the time of one call in seconds (of one lane for
// the lane forms); BM_Elementary/<function>/library against .../glibc.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "core/elementary.h"

namespace {

// Benchmarks are registered from a static initialiser, before main, and run later when the
// benchmark library calls the stored lambdas. Registration draws the arguments once and each
// lambda keeps its own copy, so the drawing is never timed. Where glibc has the function, the
// library's and glibc's entries go through the same loop over the same values, and only the
// function called differs. The lane forms have a loop of their own, and both loops end in the same
// per-call counter.
constexpr std::size_t kArguments = 4096;

// Arguments of one function: x from [x_lo, x_hi], y from [y_lo, y_hi]; with
// log_scale, x is spread evenly over the binades of [x_lo, x_hi].
struct argument_span {
  double x_lo;
  double x_hi;
  // Equal bounds mark a function of one argument: draw then fills y with 0.0, and
  // register_function calls glibc's symbol through the one-argument type.
  double y_lo = 0.0;
  double y_hi = 0.0;
  bool log_scale = false;
};

// One signature serves both kinds of function, and the wrappers of one-argument functions ignore
// the second value. In the atan2 row the first value is C's y, so span.x_lo and span.x_hi bound y
// there.
struct function_case {
  const char *name;
  const char *glibc_name;
  double (*library)(double, double);
  argument_span span;
};

using unary = double (*)(double);
using binary = double (*)(double, double);
using sincos_function = void (*)(double, double *, double *);

// The main range of each function at its call sites (the test table,
// tests/core/elementary_table.cc, has all of them).
const function_case kCases[] = {
    {"exp", "exp", [](double x, double) { return pq::cr_exp(x); }, {-110.0, 8.0}},
    {"expm1", "expm1", [](double x, double) { return pq::cr_expm1(x); }, {-40.0, 0.0}},
    {"log", "log", [](double x, double) { return pq::cr_log(x); }, {0x1p-53, 1.0, 0, 0, true}},
    {"log2", "log2", [](double x, double) { return pq::cr_log2(x); }, {0x1p-8, 0x1p5, 0, 0, true}},
    {"log10",
     "log10",
     [](double x, double) { return pq::cr_log10(x); },
     {0x1p-160, 0x1p80, 0, 0, true}},
    {"pow",
     "pow",
     [](double x, double y) { return pq::cr_pow(x, y); },
     {0x1p-40, 0x1p40, -4.0, 4.0, true}},
    {"sin", "sin", [](double x, double) { return pq::cr_sin(x); }, {-8.0, 8.0}},
    {"cos", "cos", [](double x, double) { return pq::cr_cos(x); }, {-8.0, 8.0}},
    {"atan", "atan", [](double x, double) { return pq::cr_atan(x); }, {-64.0, 64.0}},
    {"atan2",
     "atan2",
     [](double y, double x) { return pq::cr_atan2(y, x); },
     {-1e3, 1e3, -1e3, 1e3}},
    {"hypot",
     "hypot",
     [](double x, double y) { return pq::cr_hypot(x, y); },
     {-1e3, 1e3, -1e3, 1e3}},
    {"sinh", "sinh", [](double x, double) { return pq::cr_sinh(x); }, {0.0, 8.0}},
    {"tanh", "tanh", [](double x, double) { return pq::cr_tanh(x); }, {-20.0, 20.0}},
};

struct argument_list {
  std::vector<double> x;
  std::vector<double> y;
};

// The generator starts from the same seed on each call, so equal spans give equal arguments. That
// lets a lane form be compared with the scalar function whose span it borrows.
argument_list draw(const argument_span &span) {
  std::mt19937_64 rng(20270108);
  argument_list a{std::vector<double>(kArguments), std::vector<double>(kArguments)};
  for (std::size_t i = 0; i < kArguments; ++i) {
    if (span.log_scale) {
      // ilogb keeps only the binary exponent and drops the sign, so a log_scale span needs
      // positive, finite bounds. For pow, 0x1p-40 and 0x1p40 give -40 and 40.
      const double lo = std::ilogb(span.x_lo);
      const double hi = std::ilogb(span.x_hi);
      const int exponent = static_cast<int>(std::uniform_real_distribution<double>(lo, hi)(rng));
      // The significand comes from [1, 2) and ldexp applies the exponent: 1.5 with exponent 3
      // gives 12.
      a.x[i] = std::ldexp(std::uniform_real_distribution<double>(1.0, 2.0)(rng), exponent);
    } else {
      a.x[i] = std::uniform_real_distribution<double>(span.x_lo, span.x_hi)(rng);
    }
    a.y[i] = span.y_hi > span.y_lo
                 ? std::uniform_real_distribution<double>(span.y_lo, span.y_hi)(rng)
                 : 0.0;
  }
  return a;
}

// Call it after the timing loop, when iterations() holds the final count. The inverted rate is
// time divided by calls: 1000 iterations of 4096 calls in 0.04096 s give 1e-8, or 10 ns per call.
void set_per_call(benchmark::State &state, std::size_t calls_per_iteration) {
  state.counters["per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations() * calls_per_iteration),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename Call>
void time_calls(benchmark::State &state, const argument_list &a, Call call) {
  for (auto _ : state) {
    double sum = 0.0;
    // Summing uses every result, so no call can be dropped as dead. No call waits for another's
    // result; only the additions form a chain.
    for (std::size_t i = 0; i < kArguments; ++i) sum += call(a.x[i], a.y[i]);
    benchmark::DoNotOptimize(sum);
  }
  set_per_call(state, kArguments);
}

void *glibc_libm() {
  // The static opens the library once, on first use, which also works during static
  // initialisation. The handle is never closed, so the function pointers taken from it stay valid
  // while the benchmarks run.
  static void *handle = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

void register_function(const function_case &c) {
  const argument_list a = draw(c.span);
  const std::string base = std::string("BM_Elementary/") + c.name;
  // The captures are copies because the lambda runs after register_function has returned and its
  // locals are gone.
  benchmark::RegisterBenchmark((base + "/library").c_str(), [a, c](benchmark::State &state) {
    time_calls(state, a, c.library);
  });
  void *symbol = glibc_libm() != nullptr ? dlsym(glibc_libm(), c.glibc_name) : nullptr;
  // Without libm.so.6 or the symbol, only the library's entry is registered and the program still
  // runs.
  if (symbol == nullptr) return;
  const bool two_arguments = c.span.y_hi > c.span.y_lo;
  benchmark::RegisterBenchmark(
      (base + "/glibc").c_str(), [a, symbol, two_arguments](benchmark::State &state) {
        // dlsym returns an untyped address, so the cast must match the function's real signature;
        // calling through the wrong type is undefined.
        if (two_arguments) {
          const binary f = reinterpret_cast<binary>(symbol);
          time_calls(state, a, [f](double x, double y) { return f(x, y); });
        } else {
          const unary f = reinterpret_cast<unary>(symbol);
          time_calls(state, a, [f](double x, double) { return f(x); });
        }
      });
}

// sincos returns through two pointers and does not fit function_case, so it is registered by hand.
// Its span equals that of sin and cos, hence the same arguments, and returning s + c keeps both
// results in use.
void register_sincos() {
  const argument_list a = draw({-8.0, 8.0});
  benchmark::RegisterBenchmark("BM_Elementary/sincos/library", [a](benchmark::State &state) {
    time_calls(state, a, [](double x, double) {
      double s = 0.0, c = 0.0;
      pq::cr_sincos(x, &s, &c);
      return s + c;
    });
  });
  void *symbol = glibc_libm() != nullptr ? dlsym(glibc_libm(), "sincos") : nullptr;
  if (symbol == nullptr) return;
  const sincos_function f = reinterpret_cast<sincos_function>(symbol);
  benchmark::RegisterBenchmark("BM_Elementary/sincos/glibc", [a, f](benchmark::State &state) {
    time_calls(state, a, [f](double x, double) {
      double s = 0.0, c = 0.0;
      f(x, &s, &c);
      return s + c;
    });
  });
}

// The lane forms, four arguments per call; the counter is per lane.
template <typename Lanes>
void register_lanes(const char *name, const argument_span &span, Lanes lanes) {
  const argument_list a = draw(span);
  benchmark::RegisterBenchmark(name, [a, lanes](benchmark::State &state) {
    double out[pq::kLanes];
    for (auto _ : state) {
      double sum = 0.0;
      // kArguments must be a multiple of kLanes, or the last call would read past the vectors.
      // With four lanes a pass makes 1024 calls, yet the counter is given 4096 values, which makes
      // it per lane.
      for (std::size_t i = 0; i < kArguments; i += pq::kLanes) {
        lanes(&a.x[i], &a.y[i], out);
        for (double v : out) sum += v;
      }
      benchmark::DoNotOptimize(sum);
    }
    set_per_call(state, kArguments);
  });
}

// The constant exists only for the side effect of its initialiser. It stands below kCases in the
// same file, so the table is ready when the loop reads it.
const int kRegistered = [] {
  for (const function_case &c : kCases) register_function(c);
  register_sincos();
  // Spans are chosen by position in kCases, so reordering the rows changes what a lane form is
  // measured on. Row 0 is exp.
  register_lanes("BM_Elementary/exp_lanes/library", kCases[0].span,
                 [](const double *x, const double *, double *out) { pq::cr_exp_lanes(x, out); });
  register_lanes("BM_Elementary/log10_lanes/library", kCases[4].span,
                 [](const double *x, const double *, double *out) { pq::cr_log10_lanes(x, out); });
  register_lanes(
      "BM_Elementary/pow_lanes/library", kCases[5].span,
      [](const double *x, const double *y, double *out) { pq::cr_pow_lanes(x, y, out); });
  register_lanes(
      "BM_Elementary/hypot_lanes/library", kCases[11].span,
      [](const double *x, const double *y, double *out) { pq::cr_hypot_lanes(x, y, out); });
  return 0;
}();

}  // namespace
