// From a delimited data file with a header row to a ready-to-run problem:
// the item columns, their subsets, each item's answers recoded to
// categories 1..K in numeric order, the model options, and what a
// methodologist would warn about.
#pragma once

#include <string>
#include <vector>

#include "tools/common/problem_file.h"
#include "tools/prepare/csv_table.h"

namespace pelmoran::tools {

struct PrepareOptions {
  // Column lists: names and ranges FIRST-LAST in header order, separated
  // by commas ("A1-A5,C2").
  std::vector<std::string> items;
  std::vector<std::string> subsets;  // NAME=LIST, one per specific subset
  std::vector<std::string> primary_only;
  bool unidimensional = false;
  bool rating = false;
  bool scores = false;
  int cycles = 50;
  std::string weight;                // column of frequency weights, or empty
  std::string id;                    // column of record identifiers, or empty
  std::vector<std::string> missing;  // tokens that mark a missing answer (empty cells always do)
  std::vector<double> prior;         // empty, or the means then the standard deviations
  std::string title, title2;
};

struct PreparedItem {
  std::size_t column = 0;  // in the data file, 0-based
  std::string name;
  int subset = 0;                   // 1..K, 0 for primary-only
  std::vector<std::string> values;  // the original text of categories 1..K
  std::vector<double> chosen;       // weighted count of each category
  double missing = 0.0;             // weighted count of missing answers
};

struct Prepared {
  ProblemFile problem;
  std::vector<PreparedItem> items;
  std::vector<std::string> subset_names;  // of subsets 1..K
  std::vector<std::string> ids;           // one per record with --id, else empty
  std::vector<std::string> warnings;
  bool unidimensional_by_default = false;  // no subset was given
};

// Throws ToolError naming the line and column (or the option) at fault.
Prepared prepare(const CsvTable& data, const PrepareOptions& o);

// BASE.items.csv: item, name, subset, subset_name, categories, value_1..
std::string items_csv(const Prepared& p);
// BASE.ids.csv: record, id.
std::string ids_csv(const Prepared& p);
// What the screen shows: records, items, categories, missing answers,
// then the warnings.
std::string summary(const Prepared& p);

}  // namespace pelmoran::tools
