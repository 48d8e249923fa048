// Writing problem files: the one writer of the layout that the reader in
// this folder takes (problem_layout.h holds what the two share), for the
// companion programs, the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmoran {

// A problem file line by line, each member its text as the file holds it,
// so that a test can put there anything, values the reader refuses too.
// (Every member has an initializer, so that designated initializers may
// leave any out.)
struct ProblemLines {
  std::string title1{}, title2{};
  std::string control{};               // the control record (may hold line ends)
  std::string prior{};                 // empty: no prior record
  std::vector<std::string> subsets{};  // one record per specific subset
  std::string format{};                // the data format
  std::string ncat{};                  // the category counts, read with the data format
  std::vector<std::string> records{};  // the response records
};

// The text of `p`: its records in the reader's order, each ended by `eol`.
std::string problem_text(const ProblemLines& p, std::string_view eol = "\r\n");

// The control values under the reader's names.
struct ProblemControl {
  int N = 0, T = 0, H = 0;
  std::vector<int> NS{};  // NS(2..H), the sizes of the specific subsets
  int NOR = 0, NIT = 0, UNI = 2, ISCR = 0, IFREQ = 0, IZERO = 0, IPRIOR = 0, RATING = 0, IMISS = 0;
};

// The control record, its values separated by blanks. `ns`, when given,
// stands in for the subset sizes as written (a list-directed "99999*0").
std::string control_record(const ProblemControl& c, std::optional<std::string_view> ns = {});

// Where `value`, one of the values after the subset sizes, stands in the
// control record of a problem of H dimensions, counted from 0: for a test
// that changes one value of a problem file it did not write.
std::size_t control_position(int ProblemControl::*value, int H);

// A whole problem by its values: everything the program reads, with the
// data in fixed columns under a data format that the writer chooses.
struct ProblemFile {
  std::string title1{}, title2{};  // kTitleWidth characters at most
  std::vector<int> categories{};   // per item; the file's N is its size
  // Item numbers (1-based) of the specific subsets 1..H-1; items in none
  // load on the primary dimension only (or are excluded).
  std::vector<std::vector<int>> subsets{};
  int cycles = 50;
  bool unidimensional = false;
  bool scores = false;
  bool rating = false;
  bool zero_based = false;        // IZERO: write categories from 0, missing as -1
  bool exclude_unlisted = false;  // IMISS
  // The slope prior in the loading metric: the means, then the standard
  // deviations, one each per dimension kind (one or two).
  std::optional<std::vector<double>> prior{};
  // One row of N codes per record: the category 1..K, or 0 for no answer.
  std::vector<std::int8_t> responses{};
  std::vector<double> weights{};  // one per record, or empty for no weights

  int items() const { return static_cast<int>(categories.size()); }
  int records() const;
  int largest_category() const;
  ProblemControl control() const;
};

// The layout of `p`: each record starts with its record number, so a
// reader can find a record by eye; the codes follow in columns as wide as
// the widest, then the weight with its decimal point.
ProblemLines problem_lines(const ProblemFile& p);
// Its text, CR LF line ends.
std::string problem_text(const ProblemFile& p);

}  // namespace pelmoran
