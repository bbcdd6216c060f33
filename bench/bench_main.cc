// Shared main of the benchmarks. Besides time, every benchmark reports the
// real-time factor (seconds of sound per second of computation) and the peak
// heap memory of one call; see bench_support.h.
#include <benchmark/benchmark.h>

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
