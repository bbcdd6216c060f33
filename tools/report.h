// Output of the results: the readable table, the JSON document and the CSV
// time series.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis.h"
#include "options.h"

namespace pq::cli {

// The table of one sound: a block per analysed channel.
void print_text_report(std::FILE *out, const SoundReport &report, const Settings &settings);

// One sound's entry of the JSON document.
nlohmann::json json_of_sound(const SoundReport &report, const Settings &settings);

// The whole document: program and library version, settings, sounds.
nlohmann::json json_document(const Settings &settings, nlohmann::json sounds);

// Account of the calibration of a sound, for people.
std::string calibration_text(const SoundReport &report);

// Writes the CSV files of one sound into the CSV directory, named
// "<stem>.ch<N>.<series>.csv". Refuses any path that is one of
// `protected_paths` (the inputs of the call). Returns one message per file
// that could not be written; `written` receives the paths written.
std::vector<std::string> write_csv_files(const SoundReport &report, const Settings &settings,
                                         const std::string &stem,
                                         const std::vector<std::string> &protected_paths,
                                         std::vector<std::string> &written);

// True when `candidate` names the same file as one of `paths` (the same
// file when both exist, else the same normalised absolute path).
bool is_one_of(const std::string &candidate, const std::vector<std::string> &paths);

}  // namespace pq::cli
