// Stationary loudness of a whole signal: the engine fed the signal at once.
#include "core/checks.h"
#include "core/one_shot.h"
#include "loudness/stationary_analyser.h"
#include "loudness/third_octave_levels.h"
#include "psyquant.h"

namespace {

// The loudness pointer and the sound field, then the pattern's capacity,
// before the signal; the engine lives on the stack, and nothing is
// allocated.
struct stationary_one_shot
    : pq::one_shot_traits<pq::stationary_engine_traits, pq::frames_report::none, false,
                          pq::kMinLevelSamples> {
  static pq_status check_arguments(const pq::one_shot_call<pq::stationary_result> &call,
                                   std::size_t *) {
    if (call.out.missing()) return PQ_ERR_NULL_POINTER;
    if (!pq::is_valid_sound_field(call.sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
    return PQ_OK;
  }
};

}  // namespace

extern "C" PQ_API pq_status pq_loudness_stationary(const double *signal, size_t count,
                                                   int sample_rate, pq_sound_field sound_field,
                                                   double *loudness, double *specific,
                                                   size_t specific_capacity) {
  return pq::one_shot<stationary_one_shot>::run(pq::one_shot_call<pq::stationary_result>{
      signal, count, sample_rate, sound_field, {loudness, specific, specific_capacity}, nullptr});
}
