// Every export's output on the pinned signals, compared bit for bit with the
// committed pins (pins.txt). With PSYQUANT_REFRESH_PINS=1 in the environment
// the run rewrites the pins instead of comparing (scripts/refresh-pins.sh).
#include <gtest/gtest.h>
#include <psyquant.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "digest.h"
#include "pinned_signals.h"
#include "pins.h"

namespace {

using pq_pinned::pin_key;
using pq_pinned::pin_table;
using pq_pinned::pin_value;

// Each enumerator pairs one entry of families() with one branch in run_case. A value without a
// branch falls through to a default case, which leaves PQ_OK and no outputs, so the size assertion
// in the Pinned test reports it.
enum class family {
  library_info,
  loudness_from_levels,
  loudness_stationary,
  loudness_time,
  roughness_dw,
  tonality_aures,
  ecma_tonal_analysis,
  ecma_loudness,
  roughness_ecma,
  ecma_binaural,
  sound_level
};

// Ties the library calls made by one branch of run_case to the export names they are pinned under.
// The link is by position: output k of a run is compared with the pin of exports[k], so the list
// and the branch must change together. A family with has_field set runs each of its inputs twice,
// in the free and in the diffuse field.
struct family_info {
  family id;
  const char *name;
  bool has_field;
  std::vector<std::string> exports;  // the pinned outputs, in order
  unsigned subset = 0;               // a pinned_subset, or 0 for every signal
};

// The list is a function-local static that is built once and never changes, because each
// pinned_case keeps a pointer to its element. Returning a copy, or letting the vector grow later,
// would leave those pointers dangling.
const std::vector<family_info> &families() {
  static const std::vector<family_info> list = {
      {family::library_info,
       "library_info",
       false,
       {"library_info.third_octave_centres_hz", "library_info.bark_axis",
        "library_info.ecma_band_centres_hz", "library_info.metric_shortest_signal"}},
      {family::loudness_from_levels,
       "loudness_from_levels",
       true,
       {"loudness_from_levels.N", "loudness_from_levels.specific", "sharpness_din.from_levels"}},
      {family::loudness_stationary,
       "loudness_stationary",
       true,
       {"loudness_stationary.N", "loudness_stationary.specific", "sharpness_din.stationary",
        "loudness_level_phon.stationary"}},
      {family::loudness_time,
       "loudness_time",
       true,
       {"loudness_time.loudness", "loudness_time.specific", "sharpness_din.time",
        "percentiles.loudness_time", "exceeded_values.loudness_time"}},
      {family::roughness_dw, "roughness_dw", false, {"roughness_dw.roughness"}},
      {family::tonality_aures, "tonality_aures", true, {"tonality_aures.tonality"}},
      {family::ecma_tonal_analysis,
       "ecma_tonal_analysis",
       true,
       {"ecma_tonal_analysis.tonal_loudness", "ecma_tonal_analysis.noise_loudness",
        "ecma_tonal_analysis.tonal_frequency", "ecma_tonal_analysis.specific_tonality",
        "ecma_tonal_analysis.specific_loudness", "ecma_tonality_per_frame.tonality",
        "ecma_tonality_per_frame.frequency", "ecma_tonality_representative"},
       pq_pinned::kEcmaTonal},
      {family::ecma_loudness,
       "ecma_loudness",
       true,
       {"ecma_loudness_per_frame", "ecma_loudness_single_values"},
       pq_pinned::kEcmaTonal},
      {family::roughness_ecma,
       "roughness_ecma",
       true,
       {"roughness_ecma.specific", "ecma_roughness_per_frame", "ecma_roughness_representative"},
       pq_pinned::kEcmaRoughness},
      {family::ecma_binaural,
       "ecma_binaural",
       true,
       {"ecma_binaural_specific.loudness", "ecma_binaural.loudness_per_frame",
        "ecma_binaural.loudness_single_values", "ecma_binaural_specific.roughness",
        "ecma_binaural.roughness_per_frame", "ecma_binaural.roughness_representative"},
       pq_pinned::kEcmaBinaural},
      {family::sound_level, "sound_level", false, {"sound_level.levels"}},
  };
  return list;
}

// One run of a family on one input. What input indexes depends on the family: the level sets for
// loudness_from_levels, the signals for the families computed from a time signal, and nothing for
// library_info, where it stays 0.
struct pinned_case {
  const family_info *fam;
  std::size_t input;  // index into the signals, or the level sets
  int field;          // PQ_FIELD_FREE, PQ_FIELD_DIFFUSE, or -1 for none

  // The name is part of the pin key and of the gtest case name, so renaming a signal or level set
  // orphans its pins. The two early returns keep input from being used as a signal index where it
  // is not one.
  std::string input_name() const {
    if (fam->id == family::library_info) return "axes";
    if (fam->id == family::loudness_from_levels) return pq_pinned::pinned_level_sets()[input].name;
    return pq_pinned::pinned_signals()[input].name;
  }
  // The name for -1 has to stay "none", since the stream test looks up the sound level pins under
  // that literal.
  std::string field_name() const { return pq_pinned::field_name(field); }
};

// gtest prints a case as its name, not as bytes.
void PrintTo(const pinned_case &c, std::ostream *out) {
  *out << c.fam->name << ' ' << c.input_name() << ' ' << c.field_name();
}

// Expands the families into the flat list that both the test instantiation and all_possible_keys
// use, so the tests run and the keys accepted in the pins file come from the same source. For
// example, a family with has_field set and three matching signals gives six cases, and one without
// a field gives three.
std::vector<pinned_case> all_cases() {
  std::vector<pinned_case> cases;
  for (const family_info &fam : families()) {
    std::size_t inputs = pq_pinned::pinned_signals().size();
    if (fam.id == family::library_info) inputs = 1;
    if (fam.id == family::loudness_from_levels) inputs = pq_pinned::pinned_level_sets().size();
    for (std::size_t i = 0; i < inputs; ++i) {
      // The mask is looked up in the signals, so subset must stay 0 for a family whose inputs are
      // not signals. A signal may belong to several subsets; sharing one bit with the family is
      // enough.
      if (fam.subset != 0 && !(pq_pinned::pinned_signals()[i].subsets & fam.subset)) continue;
      if (fam.has_field) {
        cases.push_back({&fam, i, PQ_FIELD_FREE});
        cases.push_back({&fam, i, PQ_FIELD_DIFFUSE});
      } else {
        cases.push_back({&fam, i, -1});
      }
    }
  }
  return cases;
}

// The status covers the main calls of a family, and outputs stay empty unless it is PQ_OK. When a
// follow-up call on their results refuses, the status stays PQ_OK and that one output is an empty
// vector, which is described and compared with its pin like any other.
struct case_result {
  pq_status status = PQ_OK;
  std::vector<std::vector<double>> outputs;  // one per export of the family
};

// Reads the input as consecutive patterns of PQ_BARK_POINTS values and returns one sharpness for
// each: a single stationary pattern gives one value, while three frames give three, the last read
// from offset 2 * PQ_BARK_POINTS. One refusal empties the whole series, so a partly filled result
// never reaches a pin.
std::vector<double> sharpness_of_patterns(const std::vector<double> &patterns) {
  std::vector<double> sharpness(patterns.size() / PQ_BARK_POINTS);
  for (std::size_t f = 0; f < sharpness.size(); ++f) {
    const pq_status status =
        pq_sharpness_din(patterns.data() + f * PQ_BARK_POINTS, PQ_BARK_POINTS, &sharpness[f]);
    if (status != PQ_OK) return {};
  }
  return sharpness;
}

// The six levels of pq_sound_levels, in the order of the struct.
std::vector<double> levels_of(const pq_sound_levels &l) {
  // The order is part of the pin, as the digest runs over the values in sequence. The one-shot
  // case and the stream test both come through here, which makes their digests comparable.
  return {l.lzeq, l.laeq, l.lceq, l.lafmax, l.lasmax, l.lzpeak};
}

// Walks every metric id from 0 up to PQ_METRIC_COUNT, so adding a metric to the library lengthens
// this output and moves its pin. The sample counts are stored as doubles because pins describe
// doubles; the conversion is exact up to 2^53.
std::vector<double> shortest_signals() {
  std::vector<double> samples;
  for (pq_metric m = 0; m < PQ_METRIC_COUNT; ++m) {
    size_t n = 0;
    if (pq_metric_shortest_signal(m, &n) != PQ_OK) return {};
    samples.push_back(static_cast<double>(n));
  }
  return samples;
}

// The percentiles read from the loudness series: quartiles and extremes,
// and the exceeded values N5, N10, N50, N90 and N95. An empty vector if
// either call fails.
const std::vector<double> kPercents = {0.0, 25.0, 50.0, 75.0, 100.0};
const std::vector<double> kPercentsOfTime = {5.0, 10.0, 50.0, 90.0, 95.0};

// The result has one slot for each entry of kPercents, so editing that list changes the pinned
// count as well as the digest. The same holds for exceeded_values_of and kPercentsOfTime.
std::vector<double> percentiles_of(const std::vector<double> &series) {
  std::vector<double> r(kPercents.size());
  if (pq_percentiles(series.data(), series.size(), kPercents.data(), kPercents.size(), r.data()) !=
      PQ_OK) {
    return {};
  }
  return r;
}

std::vector<double> exceeded_values_of(const std::vector<double> &series) {
  std::vector<double> r(kPercentsOfTime.size());
  if (pq_exceeded_values(series.data(), series.size(), kPercentsOfTime.data(),
                         kPercentsOfTime.size(), r.data()) != PQ_OK) {
    return {};
  }
  return r;
}

// A single value, or no value when the call refuses.
std::vector<double> value_or_none(pq_status status, double value) {
  if (status != PQ_OK) return {};
  return {value};
}

// The single values of an ECMA-418-2 loudness series in the order of their
// record, the frame index as a double; none when the call refuses.
std::vector<double> ecma_loudness_values_of(const std::vector<double> &series) {
  pq_ecma_loudness_values v{};
  if (pq_ecma_loudness_single_values(series.data(), series.size(), &v) != PQ_OK) return {};
  return {v.mean, v.n5, v.n10, v.max, v.max_time_s, static_cast<double>(v.max_frame)};
}

// Combined specific loudness (plane PQ_ECMA_SPECIFIC_LOUDNESS) of the
// one-shot tonality.
pq_status ecma_specific_loudness(const std::vector<double> &x, int field,
                                 std::vector<double> *specific) {
  // The frame count has to be asked for first, because the caller allocates the output buffer and
  // its size depends on the signal length.
  size_t frames = 0;
  pq_status status = pq_ecma_tonal_frame_count(x.size(), PQ_SAMPLE_RATE, &frames);
  if (status != PQ_OK) return status;
  // The buffer holds PQ_ECMA_TONAL_PLANES planes back to back, each of PQ_ECMA_BANDS * frames
  // values, so plane p covers the range from p * plane up to but not including (p + 1) * plane.
  // The size is fixed before the analysis receives &frames again, which keeps the offsets below in
  // step with the allocation.
  const std::size_t plane = PQ_ECMA_BANDS * frames;
  std::vector<double> planes(PQ_ECMA_TONAL_PLANES * plane);
  status = pq_ecma_tonal_analysis(x.data(), x.size(), PQ_SAMPLE_RATE, field, planes.data(),
                                  planes.size(), &frames);
  if (status != PQ_OK) return status;
  specific->assign(planes.begin() + PQ_ECMA_SPECIFIC_LOUDNESS * plane,
                   planes.begin() + (PQ_ECMA_SPECIFIC_LOUDNESS + 1) * plane);
  return PQ_OK;
}

// The result is written straight into the caller's vector, which is resized before the analysis
// runs. After a refusal its content means nothing, so callers must look at the status first.
pq_status ecma_specific_roughness(const std::vector<double> &x, int field,
                                  std::vector<double> *specific) {
  size_t frames = 0;
  const pq_status status = pq_ecma_roughness_frame_count(x.size(), PQ_SAMPLE_RATE, &frames);
  if (status != PQ_OK) return status;
  specific->resize(PQ_ECMA_BANDS * frames);
  return pq_roughness_ecma(x.data(), x.size(), PQ_SAMPLE_RATE, field, specific->data(),
                           specific->size(), &frames);
}

// Recovers the frame count from the vector's length, which works because specific holds
// PQ_ECMA_BANDS values for every frame. An empty vector, such as binaural_of returns after a
// refusal, turns into a call with zero frames.
std::vector<double> ecma_loudness_series(const std::vector<double> &specific) {
  const std::size_t frames = specific.size() / PQ_ECMA_BANDS;
  std::vector<double> n(frames);
  if (pq_ecma_loudness_per_frame(specific.data(), PQ_ECMA_BANDS, frames, n.data(), frames) !=
      PQ_OK) {
    return {};
  }
  return n;
}

// Counterpart of ecma_loudness_series. The band count is still needed here to work out the frames,
// although the roughness call does not take it as an argument.
std::vector<double> ecma_roughness_series(const std::vector<double> &specific) {
  const std::size_t frames = specific.size() / PQ_ECMA_BANDS;
  std::vector<double> r(frames);
  if (pq_ecma_roughness_per_frame(specific.data(), frames, r.data(), frames) != PQ_OK) return {};
  return r;
}

// The frame count and the output size come from the left ear alone, so both vectors must have the
// same length. run_binaural_case ensures this by deriving both ears from signals of equal length.
std::vector<double> binaural_of(const std::vector<double> &left, const std::vector<double> &right) {
  std::vector<double> b(left.size());
  if (pq_ecma_binaural_specific(left.data(), right.data(), PQ_ECMA_BANDS,
                                left.size() / PQ_ECMA_BANDS, b.data(), b.size()) != PQ_OK) {
    return {};
  }
  return b;
}

// The binaural outputs: the signal in the left ear, 6 dB weaker in the
// right.
case_result run_binaural_case(const std::vector<double> &x, int field) {
  case_result result;
  std::vector<double> right(x);
  // Halving the amplitude lowers the level by 20 * log10(2), about 6.02 dB. A factor of 0.5 only
  // changes the exponent of a normal double, so the right ear brings no rounding of its own into
  // the pins.
  for (double &v : right) v *= 0.5;
  std::vector<double> loudness_left, loudness_right, roughness_left, roughness_right;
  // The braced list is built before the loop body runs, so all four analyses are carried out even
  // if the first one refuses. The status returned is then the first failure in list order.
  for (const pq_status status : {ecma_specific_loudness(x, field, &loudness_left),
                                 ecma_specific_loudness(right, field, &loudness_right),
                                 ecma_specific_roughness(x, field, &roughness_left),
                                 ecma_specific_roughness(right, field, &roughness_right)}) {
    if (status != PQ_OK) {
      result.status = status;
      return result;
    }
  }
  const std::vector<double> loudness = binaural_of(loudness_left, loudness_right);
  const std::vector<double> n = ecma_loudness_series(loudness);
  const std::vector<double> roughness = binaural_of(roughness_left, roughness_right);
  const std::vector<double> r = ecma_roughness_series(roughness);
  double representative = 0.0;
  const pq_status rep_status =
      pq_ecma_roughness_representative(r.data(), r.size(), &representative);
  // The order must follow the exports of ecma_binaural in families(): the three loudness outputs,
  // then the three roughness outputs.
  result.outputs = {loudness,  n, ecma_loudness_values_of(n),
                    roughness, r, value_or_none(rep_status, representative)};
  return result;
}

// Runs the library calls of one case and collects their outputs in the order of the family's
// exports. It works in two switches: the first serves the families that need no time signal and
// returns from there, the second runs on the generated signal. Nothing is compared here, so a
// refresh run and a comparing run compute the same thing.
case_result run_case(const pinned_case &c) {
  case_result result;
  const int field = c.field;
  switch (c.fam->id) {
    case family::library_info:
      // The library hands out pointers to its tables, so each one is copied as a range whose
      // length comes from the matching constant. The status keeps its default of PQ_OK, and a
      // failure in shortest_signals shows up as an empty output.
      result.outputs.emplace_back(pq_third_octave_centres_hz(),
                                  pq_third_octave_centres_hz() + PQ_THIRD_OCTAVE_BANDS);
      result.outputs.emplace_back(pq_bark_axis(), pq_bark_axis() + PQ_BARK_POINTS);
      result.outputs.emplace_back(pq_ecma_band_centres_hz(),
                                  pq_ecma_band_centres_hz() + PQ_ECMA_BANDS);
      result.outputs.push_back(shortest_signals());
      return result;
    case family::loudness_from_levels: {
      const auto levels = pq_pinned::pinned_level_sets()[c.input].make();
      std::vector<double> n(1), specific(PQ_BARK_POINTS);
      result.status = pq_loudness_from_levels(levels.data(), levels.size(), field, n.data(),
                                              specific.data(), specific.size());
      if (result.status != PQ_OK) return result;
      result.outputs = {n, specific, sharpness_of_patterns(specific)};
      return result;
    }
    default:
      break;
  }
  // Only families whose input indexes the signals get this far. The branches above have to return
  // rather than break, or an index into the level sets would be used on the signals here.
  const std::vector<double> x = pq_pinned::pinned_signals()[c.input].make();
  const int rate = PQ_SAMPLE_RATE;
  switch (c.fam->id) {
    case family::loudness_stationary: {
      std::vector<double> n(1), specific(PQ_BARK_POINTS);
      result.status = pq_loudness_stationary(x.data(), x.size(), rate, field, n.data(),
                                             specific.data(), specific.size());
      if (result.status != PQ_OK) break;
      double phon = 0.0;
      const pq_status phon_status = pq_loudness_level_phon(n[0], &phon);
      result.outputs = {n, specific, sharpness_of_patterns(specific),
                        value_or_none(phon_status, phon)};
      break;
    }
    case family::loudness_time: {
      size_t frames = 0;
      result.status = pq_loudness_time_frame_count(x.size(), rate, &frames);
      if (result.status != PQ_OK) break;
      // The specific loudness has one run of PQ_BARK_POINTS values per frame, one frame after
      // another, which is the layout sharpness_of_patterns steps through.
      std::vector<double> n(frames), specific(frames * PQ_BARK_POINTS);
      result.status = pq_loudness_time(x.data(), x.size(), rate, field, n.data(), n.size(),
                                       specific.data(), specific.size(), &frames);
      if (result.status == PQ_OK) {
        result.outputs = {n, specific, sharpness_of_patterns(specific), percentiles_of(n),
                          exceeded_values_of(n)};
      }
      break;
    }
    case family::roughness_dw: {
      size_t frames = 0;
      result.status = pq_roughness_frame_count(x.size(), rate, &frames);
      if (result.status != PQ_OK) break;
      std::vector<double> r(frames);
      result.status = pq_roughness_dw(x.data(), x.size(), rate, r.data(), r.size(), &frames);
      if (result.status == PQ_OK) result.outputs = {r};
      break;
    }
    case family::tonality_aures: {
      size_t frames = 0;
      result.status = pq_tonality_frame_count(x.size(), rate, &frames);
      if (result.status != PQ_OK) break;
      std::vector<double> t(frames);
      result.status =
          pq_tonality_aures(x.data(), x.size(), rate, field, t.data(), t.size(), &frames);
      if (result.status == PQ_OK) result.outputs = {t};
      break;
    }
    case family::ecma_tonal_analysis: {
      size_t frames = 0;
      result.status = pq_ecma_tonal_frame_count(x.size(), rate, &frames);
      if (result.status != PQ_OK) break;
      const std::size_t plane = PQ_ECMA_BANDS * frames;
      std::vector<double> planes(PQ_ECMA_TONAL_PLANES * plane);
      result.status = pq_ecma_tonal_analysis(x.data(), x.size(), rate, field, planes.data(),
                                             planes.size(), &frames);
      if (result.status != PQ_OK) break;
      // Each plane becomes an output of its own, in the library's plane order. The leading export
      // names of ecma_tonal_analysis must therefore follow that order, with the two per-frame
      // series and the representative value after them.
      for (std::size_t p = 0; p < PQ_ECMA_TONAL_PLANES; ++p) {
        result.outputs.emplace_back(planes.begin() + p * plane, planes.begin() + (p + 1) * plane);
      }
      std::vector<double> tonality(frames), frequency(frames);
      if (pq_ecma_tonality_per_frame(planes.data() + PQ_ECMA_SPECIFIC_TONALITY * plane,
                                     planes.data() + PQ_ECMA_TONAL_FREQUENCY * plane, PQ_ECMA_BANDS,
                                     frames, tonality.data(), frequency.data(), frames) != PQ_OK) {
        // Both series are dropped together, so their pins record no values instead of the zeros
        // the vectors were created with. The representative call below then receives an empty
        // series.
        tonality.clear();
        frequency.clear();
      }
      double representative = 0.0;
      const pq_status rep_status =
          pq_ecma_tonality_representative(tonality.data(), tonality.size(), &representative);
      result.outputs.push_back(tonality);
      result.outputs.push_back(frequency);
      result.outputs.push_back(value_or_none(rep_status, representative));
      break;
    }
    case family::ecma_loudness: {
      std::vector<double> specific;
      result.status = ecma_specific_loudness(x, field, &specific);
      if (result.status != PQ_OK) break;
      const std::vector<double> n = ecma_loudness_series(specific);
      result.outputs = {n, ecma_loudness_values_of(n)};
      break;
    }
    case family::ecma_binaural:
      result = run_binaural_case(x, field);
      break;
    case family::roughness_ecma: {
      size_t frames = 0;
      result.status = pq_ecma_roughness_frame_count(x.size(), rate, &frames);
      if (result.status != PQ_OK) break;
      std::vector<double> r(PQ_ECMA_BANDS * frames);
      result.status =
          pq_roughness_ecma(x.data(), x.size(), rate, field, r.data(), r.size(), &frames);
      if (result.status != PQ_OK) break;
      std::vector<double> roughness(frames);
      if (pq_ecma_roughness_per_frame(r.data(), frames, roughness.data(), frames) != PQ_OK) {
        roughness.clear();
      }
      // Fewer than 16 frames leave none after the settling time: no value.
      double representative = 0.0;
      const pq_status rep_status =
          pq_ecma_roughness_representative(roughness.data(), roughness.size(), &representative);
      result.outputs = {r, roughness, value_or_none(rep_status, representative)};
      break;
    }
    case family::sound_level: {
      pq_sound_levels levels{};
      result.status = pq_sound_level(x.data(), x.size(), rate, &levels);
      if (result.status == PQ_OK) result.outputs = {levels_of(levels)};
      break;
    }
    default:
      break;
  }
  return result;
}

// Only the exact value "1" turns refresh mode on. With the variable unset, empty or set to
// something like "0" or "true", the run compares against the pins.
bool refreshing() {
  const char *flag = std::getenv("PSYQUANT_REFRESH_PINS");
  return flag != nullptr && std::string(flag) == "1";
}

// Refresh mode: what this run computed, and which keys it decided (so that
// a key of a case that is now refused is dropped).
pin_table &refreshed_pins() {
  // The table lives for the whole process: the Pinned tests fill it one case at a time, and
  // refresh_environment reads it once they have all finished.
  static pin_table table;
  return table;
}
std::set<pin_key> &decided_keys() {
  static std::set<pin_key> keys;
  return keys;
}

// Pairs every case with every export of its family. Inputs that turn out too short for a metric
// are included, since that is only known once the case runs, so a key in this set need not have a
// pin.
std::set<pin_key> all_possible_keys() {
  std::set<pin_key> keys;
  for (const pinned_case &c : all_cases()) {
    for (const std::string &e : c.fam->exports) keys.insert({e, c.input_name(), c.field_name()});
  }
  return keys;
}

// Writes the pins file at the end of a refresh run: the old pins of cases
// this run did not decide, plus everything it computed.
class refresh_environment : public ::testing::Environment {
 public:
  // gtest calls this after the last test, when refreshed_pins and decided_keys are complete.
  void TearDown() override {
    if (!refreshing()) return;
    pin_table merged;
    const std::set<pin_key> possible = all_possible_keys();
    for (const auto &[key, pin] : pq_pinned::load_pins(pq_pinned::pins_path())) {
      // An old pin survives only if its key still belongs to a case and this run did not decide
      // it. With a gtest filter that selects one family, the pins of the others are carried over
      // unchanged, while pins of renamed or removed exports and signals disappear.
      if (possible.count(key) && !decided_keys().count(key)) merged[key] = pin;
    }
    for (const auto &[key, pin] : refreshed_pins()) merged[key] = pin;
    // Opening the stream truncates the file, so the old pins must already have been loaded and
    // merged by this point.
    std::ofstream out(pq_pinned::pins_path());
    out << "# Pinned outputs of every export on the signals of pinned_signals.h.\n"
           "# Written by scripts/refresh-pins.sh; see CONTRIBUTING.md before changing.\n"
           "# export signal field sha256 count first max@index last\n";
    for (const auto &[key, pin] : merged) out << pq_pinned::format_pin_line(key, pin) << '\n';
    std::printf("wrote %zu pins to %s\n", merged.size(), pq_pinned::pins_path());
  }
};

// The variable exists for its initializer, which registers the environment during static
// initialization, before the tests are run. gtest takes ownership of the object and deletes it, so
// it must not be deleted here.
const ::testing::Environment *const registered_environment =
    ::testing::AddGlobalTestEnvironment(new refresh_environment);

class Pinned : public ::testing::TestWithParam<pinned_case> {};

TEST_P(Pinned, OutputsMatchTheirPins) {
  const pinned_case &c = GetParam();
  const case_result result = run_case(c);
  const std::string signal = c.input_name();
  const std::string field = c.field_name();
  // A signal too short for an export has no pin; any other refusal is a fault.
  if (result.status == PQ_ERR_INPUT_TOO_SHORT) {
    for (const std::string &e : c.fam->exports) {
      // Deciding the key without storing a pin for it is what makes a refresh drop the old entry.
      decided_keys().insert({e, signal, field});
      EXPECT_EQ(pq_pinned::find_pin(e, signal, field), nullptr)
          << e << " / " << signal << " / " << field << ": refused as too short, but pinned";
    }
    return;
  }
  // A fatal failure leaves the test before any key is decided, so in a refresh run the old pins of
  // this case are kept.
  ASSERT_EQ(result.status, PQ_OK) << c.fam->name << " / " << signal << " / " << field << ": "
                                  << pq_status_string(result.status);
  // The loop below uses k for both lists, so their sizes must agree before it starts.
  ASSERT_EQ(result.outputs.size(), c.fam->exports.size());
  for (std::size_t k = 0; k < result.outputs.size(); ++k) {
    const pin_key key{c.fam->exports[k], signal, field};
    const pin_value actual =
        pq_pinned::describe(result.outputs[k].data(), result.outputs[k].size());
    // A refresh run records the new value and skips the comparison, as a moved output is what it
    // is there to accept.
    if (refreshing()) {
      decided_keys().insert(key);
      refreshed_pins()[key] = actual;
      continue;
    }
    const pin_value *expected = pq_pinned::find_pin(key.export_name, key.signal, key.field);
    if (expected == nullptr) {
      ADD_FAILURE() << key.export_name << " / " << signal << " / " << field
                    << ": no pin (refresh the pins: scripts/refresh-pins.sh)";
      continue;
    }
    // An empty string means that the two pins agree. The failures in this loop are non-fatal, so
    // one run reports every export of the case that moved.
    const std::string moved = pq_pinned::pin_difference(*expected, actual);
    if (!moved.empty()) {
      ADD_FAILURE() << key.export_name << " / " << signal << " / " << field << " moved:" << moved;
    }
  }
}

// The sound level analyser gives the one-shot levels over any chunking, so
// its result must match the same pin whatever the chunk sizes.
TEST(PinnedStream, SoundLevelAnalyserMatchesThePinsOverChunkings) {
  if (refreshing()) GTEST_SKIP() << "the pins are being rewritten";
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  pq_sound_level_analyser *analyser = nullptr;
  ASSERT_EQ(pq_sound_level_analyser_create(&settings, &analyser), PQ_OK);
  // The sizes range from one sample per push to blocks of thousands, and several are not multiples
  // of one another, so the chunk borders fall at different places in the signal.
  const std::size_t chunkings[] = {1, 7, 96, 4800, 19201};
  for (const pq_pinned::pinned_signal &s : pq_pinned::pinned_signals()) {
    const std::vector<double> x = s.make();
    const pin_value *expected = pq_pinned::find_pin("sound_level.levels", s.name, "none");
    // Every signal needs a sound level pin here, so a signal too short for pq_sound_level cannot
    // join the list without changing this test.
    ASSERT_NE(expected, nullptr) << s.name << ": no pin";
    for (std::size_t chunk : chunkings) {
      // One analyser serves all signals and chunkings, so whatever the previous pass accumulated
      // has to be cleared before the next one starts.
      ASSERT_EQ(pq_sound_level_analyser_reset(analyser), PQ_OK);
      for (std::size_t at = 0; at < x.size(); at += chunk) {
        // The last chunk is cut to what is left: 10000 samples in chunks of 4800 are pushed as
        // 4800, 4800 and 400.
        const std::size_t n = std::min(chunk, x.size() - at);
        ASSERT_EQ(pq_sound_level_analyser_push(analyser, x.data() + at, n), PQ_OK);
      }
      pq_sound_levels levels{};
      ASSERT_EQ(pq_sound_level_analyser_finish(analyser, &levels), PQ_OK) << s.name;
      const std::vector<double> values = levels_of(levels);
      const std::string moved =
          pq_pinned::pin_difference(*expected, pq_pinned::describe(values.data(), values.size()));
      EXPECT_TRUE(moved.empty()) << s.name << " in chunks of " << chunk << " moved:" << moved;
    }
  }
  // The call takes the address of the handle so that it can clear it, which the next line checks.
  EXPECT_EQ(pq_sound_level_analyser_destroy(&analyser), PQ_OK);
  EXPECT_EQ(analyser, nullptr);
}

// Builds names such as library_info__axes__none. gtest accepts only letters, digits and
// underscores in a parameter name and requires each to be unique, so the names of families,
// signals, level sets and fields must keep to those characters.
std::string case_name(const ::testing::TestParamInfo<pinned_case> &info) {
  return std::string(info.param.fam->name) + "__" + info.param.input_name() + "__" +
         info.param.field_name();
}

INSTANTIATE_TEST_SUITE_P(Outputs, Pinned, ::testing::ValuesIn(all_cases()), case_name);

// Covers the opposite direction to the Pinned tests: those find outputs without a pin, this one
// finds pins that no case would ever read. It loads the file itself to get the ok flag, which
// tells an unreadable or malformed file from an empty one.
TEST(PinsFile, LoadsAndEveryPinBelongsToACase) {
  if (refreshing()) GTEST_SKIP() << "the pins are being rewritten";
  bool ok = false;
  const pin_table table = pq_pinned::load_pins(pq_pinned::pins_path(), &ok);
  ASSERT_TRUE(ok) << "cannot read or parse " << pq_pinned::pins_path();
  ASSERT_FALSE(table.empty());
  const std::set<pin_key> possible = all_possible_keys();
  for (const auto &[key, pin] : table) {
    EXPECT_TRUE(possible.count(key))
        << "stale pin " << key.export_name << " / " << key.signal << " / " << key.field;
    // A SHA-256 digest has 32 bytes, which makes 64 hex digits.
    EXPECT_EQ(pin.sha256.size(), 64u) << key.export_name << " / " << key.signal;
  }
}

TEST(PinsFile, LinesReadBackToTheSameValues) {
  const pin_key key{"x.y", "s", "free"};
  // The values are hard to carry through text: 0.1 has no exact binary form, 5e-324 is the
  // smallest subnormal double, and -0.0 compares equal to 0.0 but has another bit pattern. The
  // largest value stands at index 4, which the checks on max and max_index rely on.
  const double values[] = {0.1, 1e-300, 5e-324, -0.0, 12345.678901234567};
  const pin_value pin = pq_pinned::describe(values, 5);
  pin_key read_key;
  pin_value read;
  ASSERT_TRUE(pq_pinned::parse_pin_line(pq_pinned::format_pin_line(key, pin), read_key, read));
  EXPECT_EQ(read_key, key);
  EXPECT_EQ(pq_pinned::pin_difference(pin, read), "");
  EXPECT_EQ(read.max, 12345.678901234567);
  EXPECT_EQ(read.max_index, 4u);
}

// FIPS 180-2 appendix B test vectors.
TEST(Digest, MatchesTheSha256TestVectors) {
  EXPECT_EQ(pq_pinned::sha256_hex("abc", 3),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(pq_pinned::sha256_hex("", 0),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The message has 56 bytes. With the mandatory padding byte and the 8-byte length it needs 65,
  // one more than a block holds, so the padding spills into a second block.
  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(pq_pinned::sha256_hex(two_blocks.data(), two_blocks.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  pq_pinned::sha256 million;
  const std::string a1000(1000, 'a');
  // One million bytes are fed in pieces of 1000. As 1000 is 15 * 64 + 40, most pieces end inside a
  // block, so this also checks that update carries a partial block over to the next call.
  for (int i = 0; i < 1000; ++i) million.update(a1000.data(), a1000.size());
  EXPECT_EQ(million.hex_digest(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Digest, SeesEveryBitOfADouble) {
  double values[2] = {1.0, 2.0};
  const std::string before = pq_pinned::digest_doubles(values, 2);
  // The next double above 2.0 is 2.0 + 2^-51, which differs from it only in the lowest bit of the
  // mantissa. Restoring 2.0 below must bring the first digest back, which shows that it depends on
  // the values alone.
  values[1] = std::nextafter(2.0, 3.0);
  EXPECT_NE(pq_pinned::digest_doubles(values, 2), before);
  values[1] = 2.0;
  EXPECT_EQ(pq_pinned::digest_doubles(values, 2), before);
}

}  // namespace
