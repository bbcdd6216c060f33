// A real shortage of memory: a child process limits its own address space
// to a little more than it uses, then asks for an ECMA-418-2 analysis of a
// long signal. Given less room than its fixed working memory, the roughness
// must report PQ_ERR_NO_MEMORY, with the frame count stored, instead of
// crashing; given room for its fixed working memory only, the tonality must
// succeed.
//
// Sanitizers reserve terabytes of shadow memory, so an address-space limit
// cannot work under them; the test is skipped there.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <vector>

#include "psyquant.h"
#include "sanitizer_build.h"
#include "test_signals.h"

namespace {

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kMiB = std::size_t{1} << 20;

// Bytes of address space the process holds now (first field of statm).
std::size_t address_space_in_use() {
  std::FILE *statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long pages = 0;
  const int read = std::fscanf(statm, "%lu", &pages);
  std::fclose(statm);
  return read == 1 ? pages * kPageBytes : 0;
}

// Runs `analysis` in a child whose address space may grow by `headroom`
// bytes. The child exits with the status when the frame count is as
// expected, and with 100 + status otherwise. Returns the exit code, or -1
// when the child did not exit normally (a crash).
int run_with_address_space_limit(std::size_t headroom,
                                 const std::function<pq_status(std::size_t *frames)> &analysis,
                                 std::size_t expected_frames) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const std::size_t in_use = address_space_in_use();
    if (in_use == 0) _exit(98);
    const rlimit limit{in_use + headroom, in_use + headroom};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
    std::size_t frames = 0;
    const pq_status status = analysis(&frames);
    _exit(frames == expected_frames ? status : 100 + status);
  }
  if (child < 0) return -2;
  int wait_status = 0;
  if (waitpid(child, &wait_status, 0) != child) return -2;
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

class AddressSpaceLimit : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef PQ_TEST_UNDER_SANITIZER
    GTEST_SKIP() << "an address-space limit does not work under a sanitizer";
#endif
  }
  // 30 s of a tone: 11 MB of signal.
  const std::vector<double> signal = pq_test::sine(1000.0, 60.0, 30 * 48000);
  const std::size_t signal_bytes = signal.size() * sizeof(double);
};

TEST_F(AddressSpaceLimit, EcmaTonalityFitsInItsFixedWorkingMemory) {
  // Three seconds of the tone (the tonality takes about a second per second
  // of sound): the planes are allocated before the limit, and the analysis
  // needs only its fixed working memory, where the whole-signal
  // autocorrelation store it once kept took about 77 MB for this length.
  const std::vector<double> sound(signal.begin(), signal.begin() + 3 * 48000);
  const std::size_t frames = ((sound.size() + 255) >> 8) + 1;
  std::vector<double> planes(PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS * frames);
  const int exit_code = run_with_address_space_limit(
      24 * kMiB,
      [&](std::size_t *out_frames) {
        return pq_ecma_tonal_analysis(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                      planes.data(), planes.size(), out_frames);
      },
      frames);
  EXPECT_EQ(exit_code, PQ_OK) << "-1 is a crash; 100 + s a wrong frame count";
}

TEST_F(AddressSpaceLimit, EcmaRoughnessReportsNoMemory) {
  // The roughness needs a fixed 7.5 MB whatever the length; 2 MiB of room
  // are not enough for its band rings.
  const std::size_t frames = signal.size() / 960 + 1;
  std::vector<double> roughness(PQ_ECMA_BANDS * frames);
  const int exit_code = run_with_address_space_limit(
      2 * kMiB,
      [&](std::size_t *out_frames) {
        return pq_roughness_ecma(signal.data(), signal.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                 roughness.data(), roughness.size(), out_frames);
      },
      frames);
  EXPECT_EQ(exit_code, PQ_ERR_NO_MEMORY) << "-1 is a crash; 100 + s a wrong frame count";
}

}  // namespace
