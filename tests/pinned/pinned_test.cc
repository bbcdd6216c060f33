// Every export's output on the pinned signals, compared bit for bit with the
// committed pins (pins.txt). With PSYQUANT_REFRESH_PINS=1 in the environment
// the run rewrites the pins instead of comparing (scripts/refresh-pins.sh).
#include <gtest/gtest.h>
#include <psyquant.h>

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

enum class family {
  library_info,
  loudness_from_levels,
  loudness_stationary,
  loudness_time,
  roughness_dw,
  tonality_aures,
  ecma_tonal_analysis,
  roughness_ecma
};

struct family_info {
  family id;
  const char *name;
  bool has_field;
  std::vector<std::string> exports;  // the pinned outputs, in order
  unsigned subset = 0;               // a pinned_subset, or 0 for every signal
};

const std::vector<family_info> &families() {
  static const std::vector<family_info> list = {
      {family::library_info,
       "library_info",
       false,
       {"library_info.third_octave_centres_hz", "library_info.bark_axis"}},
      {family::loudness_from_levels,
       "loudness_from_levels",
       true,
       {"loudness_from_levels.N", "loudness_from_levels.specific", "sharpness_din.from_levels"}},
      {family::loudness_stationary,
       "loudness_stationary",
       true,
       {"loudness_stationary.N", "loudness_stationary.specific", "sharpness_din.stationary"}},
      {family::loudness_time,
       "loudness_time",
       true,
       {"loudness_time.loudness", "loudness_time.specific", "sharpness_din.time"}},
      {family::roughness_dw, "roughness_dw", false, {"roughness_dw.roughness"}},
      {family::tonality_aures, "tonality_aures", true, {"tonality_aures.tonality"}},
      {family::ecma_tonal_analysis,
       "ecma_tonal_analysis",
       true,
       {"ecma_tonal_analysis.tonal_loudness", "ecma_tonal_analysis.noise_loudness",
        "ecma_tonal_analysis.tonal_frequency", "ecma_tonal_analysis.specific_tonality",
        "ecma_tonal_analysis.specific_loudness"},
       pq_pinned::kEcmaTonal},
      {family::roughness_ecma,
       "roughness_ecma",
       true,
       {"roughness_ecma.specific"},
       pq_pinned::kEcmaRoughness},
  };
  return list;
}

struct pinned_case {
  const family_info *fam;
  std::size_t input;  // index into the signals, or the level sets
  int field;          // PQ_FIELD_FREE, PQ_FIELD_DIFFUSE, or -1 for none

  std::string input_name() const {
    if (fam->id == family::library_info) return "axes";
    if (fam->id == family::loudness_from_levels) return pq_pinned::pinned_level_sets()[input].name;
    return pq_pinned::pinned_signals()[input].name;
  }
  std::string field_name() const { return pq_pinned::field_name(field); }
};

// gtest prints a case as its name, not as bytes.
void PrintTo(const pinned_case &c, std::ostream *out) {
  *out << c.fam->name << ' ' << c.input_name() << ' ' << c.field_name();
}

std::vector<pinned_case> all_cases() {
  std::vector<pinned_case> cases;
  for (const family_info &fam : families()) {
    std::size_t inputs = pq_pinned::pinned_signals().size();
    if (fam.id == family::library_info) inputs = 1;
    if (fam.id == family::loudness_from_levels) inputs = pq_pinned::pinned_level_sets().size();
    for (std::size_t i = 0; i < inputs; ++i) {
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

struct case_result {
  pq_status status = PQ_OK;
  std::vector<std::vector<double>> outputs;  // one per export of the family
};

std::vector<double> sharpness_of_patterns(const std::vector<double> &patterns) {
  std::vector<double> sharpness(patterns.size() / PQ_BARK_POINTS);
  for (std::size_t f = 0; f < sharpness.size(); ++f) {
    const pq_status status =
        pq_sharpness_din(patterns.data() + f * PQ_BARK_POINTS, PQ_BARK_POINTS, &sharpness[f]);
    if (status != PQ_OK) return {};
  }
  return sharpness;
}

case_result run_case(const pinned_case &c) {
  case_result result;
  const int field = c.field;
  switch (c.fam->id) {
    case family::library_info:
      result.outputs.emplace_back(pq_third_octave_centres_hz(),
                                  pq_third_octave_centres_hz() + PQ_THIRD_OCTAVE_BANDS);
      result.outputs.emplace_back(pq_bark_axis(), pq_bark_axis() + PQ_BARK_POINTS);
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
  const std::vector<double> x = pq_pinned::pinned_signals()[c.input].make();
  const int rate = PQ_SAMPLE_RATE;
  switch (c.fam->id) {
    case family::loudness_stationary: {
      std::vector<double> n(1), specific(PQ_BARK_POINTS);
      result.status = pq_loudness_stationary(x.data(), x.size(), rate, field, n.data(),
                                             specific.data(), specific.size());
      if (result.status == PQ_OK) result.outputs = {n, specific, sharpness_of_patterns(specific)};
      break;
    }
    case family::loudness_time: {
      size_t frames = 0;
      result.status = pq_loudness_time_frame_count(x.size(), rate, &frames);
      if (result.status != PQ_OK) break;
      std::vector<double> n(frames), specific(frames * PQ_BARK_POINTS);
      result.status = pq_loudness_time(x.data(), x.size(), rate, field, n.data(), n.size(),
                                       specific.data(), specific.size(), &frames);
      if (result.status == PQ_OK) result.outputs = {n, specific, sharpness_of_patterns(specific)};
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
      for (std::size_t p = 0; p < PQ_ECMA_TONAL_PLANES; ++p) {
        result.outputs.emplace_back(planes.begin() + p * plane, planes.begin() + (p + 1) * plane);
      }
      break;
    }
    case family::roughness_ecma: {
      size_t frames = 0;
      result.status = pq_ecma_roughness_frame_count(x.size(), rate, &frames);
      if (result.status != PQ_OK) break;
      std::vector<double> r(PQ_ECMA_BANDS * frames);
      result.status =
          pq_roughness_ecma(x.data(), x.size(), rate, field, r.data(), r.size(), &frames);
      if (result.status == PQ_OK) result.outputs = {r};
      break;
    }
    default:
      break;
  }
  return result;
}

bool refreshing() {
  const char *flag = std::getenv("PSYQUANT_REFRESH_PINS");
  return flag != nullptr && std::string(flag) == "1";
}

// Refresh mode: what this run computed, and which keys it decided (so that
// a key of a case that is now refused is dropped).
pin_table &refreshed_pins() {
  static pin_table table;
  return table;
}
std::set<pin_key> &decided_keys() {
  static std::set<pin_key> keys;
  return keys;
}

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
  void TearDown() override {
    if (!refreshing()) return;
    pin_table merged;
    const std::set<pin_key> possible = all_possible_keys();
    for (const auto &[key, pin] : pq_pinned::load_pins(pq_pinned::pins_path())) {
      if (possible.count(key) && !decided_keys().count(key)) merged[key] = pin;
    }
    for (const auto &[key, pin] : refreshed_pins()) merged[key] = pin;
    std::ofstream out(pq_pinned::pins_path());
    out << "# Pinned outputs of every export on the signals of pinned_signals.h.\n"
           "# Written by scripts/refresh-pins.sh; see CONTRIBUTING.md before changing.\n"
           "# export signal field sha256 count first max@index last\n";
    for (const auto &[key, pin] : merged) out << pq_pinned::format_pin_line(key, pin) << '\n';
    std::printf("wrote %zu pins to %s\n", merged.size(), pq_pinned::pins_path());
  }
};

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
      decided_keys().insert({e, signal, field});
      EXPECT_EQ(pq_pinned::find_pin(e, signal, field), nullptr)
          << e << " / " << signal << " / " << field << ": refused as too short, but pinned";
    }
    return;
  }
  ASSERT_EQ(result.status, PQ_OK) << c.fam->name << " / " << signal << " / " << field << ": "
                                  << pq_status_string(result.status);
  ASSERT_EQ(result.outputs.size(), c.fam->exports.size());
  for (std::size_t k = 0; k < result.outputs.size(); ++k) {
    const pin_key key{c.fam->exports[k], signal, field};
    const pin_value actual =
        pq_pinned::describe(result.outputs[k].data(), result.outputs[k].size());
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
    const std::string moved = pq_pinned::pin_difference(*expected, actual);
    if (!moved.empty()) {
      ADD_FAILURE() << key.export_name << " / " << signal << " / " << field << " moved:" << moved;
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<pinned_case> &info) {
  return std::string(info.param.fam->name) + "__" + info.param.input_name() + "__" +
         info.param.field_name();
}

INSTANTIATE_TEST_SUITE_P(Outputs, Pinned, ::testing::ValuesIn(all_cases()), case_name);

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
    EXPECT_EQ(pin.sha256.size(), 64u) << key.export_name << " / " << key.signal;
  }
}

TEST(PinsFile, LinesReadBackToTheSameValues) {
  const pin_key key{"x.y", "s", "free"};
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
  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(pq_pinned::sha256_hex(two_blocks.data(), two_blocks.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  pq_pinned::sha256 million;
  const std::string a1000(1000, 'a');
  for (int i = 0; i < 1000; ++i) million.update(a1000.data(), a1000.size());
  EXPECT_EQ(million.hex_digest(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Digest, SeesEveryBitOfADouble) {
  double values[2] = {1.0, 2.0};
  const std::string before = pq_pinned::digest_doubles(values, 2);
  values[1] = std::nextafter(2.0, 3.0);
  EXPECT_NE(pq_pinned::digest_doubles(values, 2), before);
  values[1] = 2.0;
  EXPECT_EQ(pq_pinned::digest_doubles(values, 2), before);
}

}  // namespace
