// A problem file as the companion programs write it: everything the
// program reads, in its order, with the data in fixed columns under a
// format that the file itself states.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmoran::tools {

struct ProblemFile {
  std::string title1, title2;   // at most 60 characters each
  std::vector<int> categories;  // per item; the file's N is its size
  // Item numbers (1-based) of the specific subsets 1..H-1; items in none
  // load on the primary dimension only (or are excluded).
  std::vector<std::vector<int>> subsets;
  int cycles = 50;
  bool unidimensional = false;
  bool scores = false;
  bool rating = false;
  bool zero_based = false;        // IZERO: write categories from 0, missing as -1
  bool exclude_unlisted = false;  // IMISS
  // The slope prior in the loading metric: the means, then the standard
  // deviations, one each per dimension kind (one or two).
  std::optional<std::vector<double>> prior;
  // One row of N codes per record: the category 1..K, or 0 for no answer.
  std::vector<std::int8_t> responses;
  std::vector<double> weights;  // one per record, or empty for no weights

  int items() const { return static_cast<int>(categories.size()); }
  int records() const;
  int largest_category() const;
};

// A title line: `given`, which must fit the 60 columns the program reads
// (else a ToolError naming `option`), or without one `made`, cut to fit.
std::string title_line(const std::string& given, const std::string& made, const char* option);

// Refuses a prior the program would stop on: it takes 2 values (MEAN SD)
// for one dimension and 4 (the primary and specific means, then the
// standard deviations) for the bi-factor model; the squared means add up
// to 0.98 at most and the standard deviations are positive. Empty: none.
void check_prior(const std::vector<double>& prior, bool unidimensional);

// The text of the problem file, CR LF line ends. Each record starts with
// its record number, so a reader can find a record by eye.
std::string problem_text(const ProblemFile& p);

}  // namespace pelmoran::tools
