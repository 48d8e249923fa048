// The fits that pelmoran-compare sets side by side: each one's results
// file, read by the report's reader, with the figures that only the
// comparison needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/report/results.h"

namespace pelmoran::compare_tool {

using report_tool::Results;

// fit.limited_information as the comparison shows it. A figure the file
// gives as null is none here; `reason` says why when the file does.
struct LimitedInformation {
  std::string statistic;  // "M2*" or "M2"
  std::optional<double> value, p, rmsea, srmsr, cfi, tli;
  std::optional<long> df;
  std::string reason;
};

struct FitFile {
  std::string name;  // the run's base name as given, without ".json"
  std::string file;  // the results file read
  std::string data_digest;
  Results results;
  // None when the file predates the limited-information fit.
  std::optional<LimitedInformation> limited_information;
};

// The run named by `argument`, BASE or BASE.json. Bad input throws an
// InputError naming the file and the field: unreadable or missing (a run
// that stopped writes none), not a results file, a malformed field, or a
// file from before the data digest.
FitFile read_fit(const std::string& argument);

// Refuses, naming both files, any two fits whose data digests differ.
void require_same_data(const std::vector<FitFile>& fits);

}  // namespace pelmoran::compare_tool
