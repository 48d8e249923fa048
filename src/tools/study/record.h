// One fit of one replication as a line of a shard file: what the fit gave,
// written as one JSON object on one line, and read back by collect.
// docs/study.md lists the fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/report/results.h"
#include "tools/study/design.h"

namespace pelmoran::study_tool {

using Value = std::optional<double>;  // none: not a number, or not given

struct FitLine {
  std::string design;   // the design's digest
  std::string version;  // of the program that fitted
  int condition = 0, replication = 0;
  std::uint64_t seed = 0;
  std::string fit;  // the fitted model's name
  // A fit the program stopped (a validation stop, a singular matrix) has
  // a message and nothing else.
  bool stopped = false;
  std::string message;
  bool converged = false;
  int cycles = 0;
  // Per item: the primary loading, then the specific one where the fitted
  // model has it; the thresholds 1..categories-1.
  std::vector<std::vector<Value>> loadings, loadings_se, thresholds, thresholds_se;
  Value log_likelihood, aic, bic;
  struct Limited {
    std::string statistic;
    Value value, df, p, rmsea, srmsr, cfi, tli;
  };
  std::optional<Limited> limited;
  std::vector<Value> s_x2_p;  // per item
  bool has_item_fit = false;
  double seconds = 0.0;  // wall time of the fit, the one field that varies between runs
};

// The line of a fit from the results file it wrote; only what the design
// keeps.
FitLine line_from_results(const Design& d, const Condition& c, const report_tool::Results& r);

// The JSON text of `l`, without a line end.
std::string line_text(const FitLine& l, const Design& d);

// Reads a line; a ToolError names `file`, `line_number` and the field.
FitLine parse_line(const std::string& text, const std::string& file, long line_number);

// The key of a fit: condition, replication, fitted model.
struct FitKey {
  int condition = 0, replication = 0;
  std::string fit;
  auto operator<=>(const FitKey&) const = default;
};

inline FitKey key_of(const FitLine& l) { return {l.condition, l.replication, l.fit}; }

}  // namespace pelmoran::study_tool
