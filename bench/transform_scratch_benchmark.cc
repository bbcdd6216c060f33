// What pocketfft's scratch costs each metric. Every pocketfft transform,
// scalar or in lanes, allocates a scratch array of its length and frees it
// before it returns. Here each metric's one-shot call runs under the
// allocation watch of the memory meter, which counts every allocation of
// the call and times, with the time-stamp counter, those of the scratch
// sizes of the metric's transform lengths and their frees:
//   scratch_share       cycles in the scratch's malloc and free over the
//                       cycles of the whole call
//   scratch_allocs      scratch allocations per call (one per transform)
//   scratch_MB          bytes of scratch asked for per call
//   allocs              every allocation of the call
//   ns_per_scratch      time of one allocation and its free
//   minor_faults        page faults of the call: memory that malloc gave
//                       back to the system and the next transform touches
//                       anew costs there, outside malloc
// BM_TransformScratch/<family>/<seconds of sound>; the families are those
// of family_names below. The 1 s runs are for callgrind
// (scripts/bench-table.sh), which counts instructions instead.
#include <sys/resource.h>

#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "core/fft.h"
#include "psyquant.h"

namespace {

enum family : int {
  kLoudnessStationary,
  kLoudnessTime,
  kRoughnessDw,
  kTonalityAures,
  kEcmaTonality,
  kEcmaRoughness,
  kFamilyCount
};

const char *family_names[kFamilyCount] = {"loudness_stationary", "loudness_time", "roughness_dw",
                                          "tonality_aures",      "ecma_tonality", "ecma_roughness"};

// The sizes pocketfft asks of malloc for the scratch of one transform of n
// points: n values of the transform's element type and 64 bytes to align
// them. In lanes the element is four doubles (AVX2) or, on the baseline
// path, two doubles, which also copies the lanes into a pair array of its
// own.
void add_complex_sizes(std::vector<std::size_t> &sizes, std::size_t n) {
  sizes.push_back(16 * n + 64);
  if (pq::fft_lanes_use_avx2()) {
    sizes.push_back(64 * n + 64);
  } else {
    sizes.push_back(32 * n + 64);
    sizes.push_back(32 * n);
  }
}

void add_real_sizes(std::vector<std::size_t> &sizes, std::size_t n) {
  sizes.push_back(8 * n + 64);
  if (pq::fft_lanes_use_avx2()) {
    sizes.push_back(32 * n + 64);
  } else {
    sizes.push_back(16 * n + 64);
    sizes.push_back(16 * n);
  }
}

// The transform lengths of each family.
std::vector<std::size_t> scratch_sizes(family f) {
  std::vector<std::size_t> sizes;
  switch (f) {
    case kRoughnessDw:
      add_complex_sizes(sizes, 9600);
      break;
    case kTonalityAures:
      add_complex_sizes(sizes, 12000);
      break;
    case kEcmaTonality:
      for (std::size_t n : {16384, 8192, 4096, 2048}) add_real_sizes(sizes, n);
      break;
    case kEcmaRoughness:
      add_complex_sizes(sizes, 16384);
      add_complex_sizes(sizes, 512);
      break;
    default:
      break;  // the loudness has no transform
  }
  return sizes;
}

// One one-shot call of the family over the sound.
struct family_call {
  family f;
  const std::vector<double> &sound;
  std::vector<double> out;
  std::vector<double> pattern = std::vector<double>(PQ_BARK_POINTS);

  family_call(family which, const std::vector<double> &signal) : f(which), sound(signal) {
    std::size_t frames = 0;
    switch (f) {
      case kLoudnessTime:
        pq_loudness_time_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
        out.resize((PQ_BARK_POINTS + 1) * frames);
        break;
      case kRoughnessDw:
      case kTonalityAures:
        out.resize(sound.size() / 4800 + 1);  // frames of 9600 or 12000 samples
        break;
      case kEcmaTonality:
        pq_ecma_tonal_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
        out.resize(PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS * frames);
        break;
      case kEcmaRoughness:
        pq_ecma_roughness_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
        out.resize(PQ_ECMA_BANDS * frames);
        break;
      default:
        break;
    }
  }

  void operator()() {
    std::size_t frames = 0;
    double loudness = 0.0;
    const double *x = sound.data();
    const std::size_t n = sound.size();
    switch (f) {
      case kLoudnessStationary:
        pq_bench::check(pq_loudness_stationary(x, n, PQ_SAMPLE_RATE, PQ_FIELD_FREE, &loudness,
                                               pattern.data(), pattern.size()),
                        "pq_loudness_stationary");
        break;
      case kLoudnessTime: {
        const std::size_t count = out.size() / (PQ_BARK_POINTS + 1);
        pq_bench::check(pq_loudness_time(x, n, PQ_SAMPLE_RATE, PQ_FIELD_FREE, out.data(), count,
                                         out.data() + count, PQ_BARK_POINTS * count, &frames),
                        "pq_loudness_time");
        break;
      }
      case kRoughnessDw:
        pq_bench::check(pq_roughness_dw(x, n, PQ_SAMPLE_RATE, out.data(), out.size(), &frames),
                        "pq_roughness_dw");
        break;
      case kTonalityAures:
        pq_bench::check(
            pq_tonality_aures(x, n, PQ_SAMPLE_RATE, PQ_FIELD_FREE, out.data(), out.size(), &frames),
            "pq_tonality_aures");
        break;
      case kEcmaTonality:
        pq_bench::check(pq_ecma_tonal_analysis(x, n, PQ_SAMPLE_RATE, PQ_FIELD_FREE, out.data(),
                                               out.size(), &frames),
                        "pq_ecma_tonal_analysis");
        break;
      case kEcmaRoughness:
        pq_bench::check(
            pq_roughness_ecma(x, n, PQ_SAMPLE_RATE, PQ_FIELD_FREE, out.data(), out.size(), &frames),
            "pq_roughness_ecma");
        break;
      default:
        break;
    }
    benchmark::DoNotOptimize(out.data());
  }
};

void BM_TransformScratch(benchmark::State &state) {
  const family f = static_cast<family>(state.range(0));
  const std::vector<double> &sound = pq_bench::sound_of(static_cast<std::size_t>(state.range(1)));
  const std::vector<std::size_t> sizes = scratch_sizes(f);
  family_call call(f, sound);
  pq_bench::allocation_watch total;
  std::uint64_t call_cycles = 0;
  double call_seconds = 0.0;
  long faults = 0;
  for (auto _ : state) {
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    pq_bench::start_allocation_watch(sizes.data(), sizes.size());
    const pq_bench::clock_type::time_point start = pq_bench::clock_type::now();
    const std::uint64_t first_cycle = pq_bench::cycle_count();
    call();
    call_cycles += pq_bench::cycle_count() - first_cycle;
    call_seconds += pq_bench::seconds_since(start);
    const pq_bench::allocation_watch watch = pq_bench::stop_allocation_watch();
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    faults += after.ru_minflt - before.ru_minflt;
    total.allocations += watch.allocations;
    total.watched_allocations += watch.watched_allocations;
    total.watched_bytes += watch.watched_bytes;
    total.watched_cycles += watch.watched_cycles;
  }
  const double n = static_cast<double>(state.iterations());
  const double cycles_per_ns = static_cast<double>(call_cycles) / (call_seconds * 1e9);
  state.counters["scratch_share"] =
      static_cast<double>(total.watched_cycles) / static_cast<double>(call_cycles);
  state.counters["scratch_allocs"] = static_cast<double>(total.watched_allocations) / n;
  state.counters["scratch_MB"] = static_cast<double>(total.watched_bytes) / n / 1e6;
  state.counters["allocs"] = static_cast<double>(total.allocations) / n;
  state.counters["ns_per_scratch"] = total.watched_allocations == 0
                                         ? 0.0
                                         : static_cast<double>(total.watched_cycles) /
                                               static_cast<double>(total.watched_allocations) /
                                               cycles_per_ns;
  state.counters["minor_faults"] = static_cast<double>(faults) / n;
  state.counters["realtime_x"] = pq_bench::seconds_of(sound.size()) * n / call_seconds;
  state.SetLabel(family_names[f]);
}

void scratch_args(benchmark::internal::Benchmark *b) {
  for (int seconds : {10, 1}) {
    for (int f = 0; f < kFamilyCount; ++f) b->Args({f, seconds});
  }
  b->ArgNames({"family", "seconds"})->Iterations(2)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_TransformScratch)->Apply(scratch_args);

}  // namespace
