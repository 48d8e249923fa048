// From a delimited data file with a header row to a ready-to-run problem:
// the item columns, their subsets, each item's answers recoded to
// categories 1..K in numeric order (K..1 for a reverse-keyed item), the
// model options, and what a methodologist would warn about. Codes that
// cannot be answers (2.5, or a -9 beside 1..6) are refused, not recoded.
#pragma once

#include <string>
#include <vector>

#include <optional>

#include "report/structure_file.h"
#include "tools/common/problem_file.h"
#include "tools/prepare/csv_table.h"

namespace pelmoran::tools {

struct PrepareOptions {
  // Column lists: names and ranges FIRST-LAST in header order, separated
  // by commas ("A1-A5,C2").
  std::vector<std::string> items;
  std::vector<std::string> subsets;  // NAME=LIST, one per specific subset
  std::vector<std::string> primary_only;
  std::vector<std::string> reverse;  // reverse-keyed items
  bool unidimensional = false;
  bool rating = false;
  bool scores = false;
  int cycles = 500;                  // the most EM cycles; the run may stop sooner
  std::string weight;                // column of frequency weights, or empty
  std::string id;                    // column of record identifiers, or empty
  std::vector<std::string> missing;  // tokens that mark a missing answer (empty cells always do)
  std::vector<double> prior;         // empty, or the means then the standard deviations
  std::string title, title2;
  bool delimiter_detected = false;  // found in the header, not given
  // A structure beyond the bi-factor model: "correlated", "second-order" or
  // "two-tier"; empty for the bi-factor model or one dimension.
  std::string model;
  std::string primaries;                    // two-tier: NAME,NAME of the primary subsets
  std::vector<std::string> cross_loadings;  // ITEM=SUBSET: a second primary for ITEM
};

struct PreparedItem {
  std::size_t column = 0;  // in the data file, 0-based
  std::string name;
  int subset = 0;                   // 1..K, 0 for primary-only
  int primary = 0;                  // two-tier: its primary subset 1..P
  bool reversed = false;            // highest code is category 1
  std::vector<std::string> values;  // the original text of categories 1..K
  std::vector<double> chosen;       // weighted count of each category
  double missing = 0.0;             // weighted count of missing answers
};

struct Prepared {
  ProblemFile problem;
  std::vector<PreparedItem> items;
  std::vector<std::string> subset_names;   // of subsets 1..K
  std::vector<std::string> ids;            // one per record with --id, else empty
  std::vector<std::string> warnings;       // for standard error, one line each
  bool unidimensional_by_default = false;  // no subset was given
  char delimiter = ',';
  bool delimiter_detected = false;
  std::optional<StructureFile> structure;  // with --model: BASE.structure.json
};

// Throws ToolError naming the line and column (or the option) at fault.
Prepared prepare(const CsvTable& data, const PrepareOptions& o);

// BASE.items.csv: item, name, subset, subset_name, categories, value_1..,
// reversed (last, so that readers of the older layout still read it).
std::string items_csv(const Prepared& p);
// BASE.ids.csv: record, id.
std::string ids_csv(const Prepared& p);
// What the screen shows: records, items, categories, missing answers and
// the delimiter. The warnings are not part of it.
std::string summary(const Prepared& p);

}  // namespace pelmoran::tools
