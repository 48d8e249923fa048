// Everything one run knows, under the names the formulas use. The phases
// read and write this one struct; the driver owns it for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/array.h"

namespace pelmoran {

constexpr int kNodes = 20;        // M: quadrature points per dimension
constexpr double kGridEnd = 5.0;  // the points run evenly from -kGridEnd to +kGridEnd

// Throws MemoryError when `bytes` exceed the machine's memory; `what`
// names the sizes that need them ("N = 4, T = 3, H = 3 and 2 records").
void require_memory(double bytes, const std::string& what);
// Throws std::bad_alloc instead, for callers that do without the arrays.
void require_memory(double bytes);

struct RunState {
  // Titles and the data format, as read.
  std::string TITLE1, TITLE2, FMT;

  // Control values.
  int N = 0;       // items
  int T = 0;       // largest number of categories
  int H = 0;       // dimensions: primary + H-1 specific
  int NOR = 0;     // response records
  int NIT = 0;     // EM cycles
  int UNI = 0;     // 1 unidimensional, 2 bi-factor
  int ISCR = 0;    // 1: score the persons
  int IFREQ = 0;   // 1: records end with a frequency weight
  int IZERO = 0;   // 1: categories coded from 0
  int IPRIOR = 0;  // > 0: slope prior
  int RATING = 0;  // 1 rating-scale, 0 graded
  int IMISS = 0;   // 1: exclude items in no subset
  int M = kNodes;

  // Slope prior: index 1 primary, 2 specific (slope metric after conversion).
  Vec<double> SLOPEM{2}, SLOPES{2};

  // Item structure.
  Vec<int> NS;              // (H) items in subset S; S = 1 primary-only
  Mat<int> ITEM;            // (H, N) item numbers of subset S
  std::vector<int> DELETE;  // excluded items, ascending
  int ND = 0;
  Vec<int> NCAT;  // (N)

  // Quadrature grid and per-pattern work.
  Vec<double> X, W, UL, EL;  // (M)
  Mat<double> ELS;           // (H, M)
  Array<double, 3> LLS;      // (H, M, M), last index fastest

  // Item parameters and their copies before the M-step.
  Mat<double> A, A1, ALPHA;  // (N, H)
  Mat<double> B, B1, GAMMA;  // (N, T)
  Vec<double> D, D1;         // (T)

  // Expected counts of the E-step.
  // Last index fastest: the M x M block of one item and category (or one
  // subset) is contiguous for the E-step's sweeps and the M-steps.
  Array<double, 4> RBAR;  // (N, counted_categories(), M, M)
  Array<double, 3> NBAR;  // (H, M, M)

  // Observed and expected proportions.
  Mat<double> POBS, PEXP;  // (N, T)
  Vec<double> RNOB;        // (N)

  // Per response record.
  Mat<std::int8_t> ORTH;              // (NOR, N)
  Vec<double> R, PROB, ABIL, ABILSE;  // (NOR)
  Mat<double> ABIL2, ABIL2SE;         // (NOR, H)

  // EM control.
  int ITER = 0;
  double RIDGE = 0.0, RLOGL = 0.0, RLOGL1 = 0.0, CHANGE = 0.0;

  // Score summary totals, by dimension.
  int NCOUNT = 0;
  Vec<double> MEANABIL, VARABIL, POSTVAR;  // (H)

  // Allocates every model array once N, T and H are known.
  void allocate_model();
  // The model arrays other than NS, ITEM and NCAT, which the reading of the
  // problem sizes as their values arrive.
  void allocate_estimation();
  // Of those, only what reading the responses fills (the observed counts
  // and proportions): for a reader that estimates nothing, since the
  // expected counts alone can hold thousands of times the problem file.
  void allocate_counts();
  // Allocates the per-record arrays for `rows` records (NOR, or fewer when
  // the file cannot hold NOR records and reading will stop before them).
  void allocate_records(int rows);
  void allocate_records() { allocate_records(NOR); }
  // The person-score arrays, for the records allocate_records made room
  // for: a run that does not score never holds them (on a large problem
  // with many records and subsets they hold more than the model does).
  void allocate_scores();
  // What allocate_estimation, allocate_records(rows) and, when the run
  // scores, allocate_scores take together.
  double bytes_needed(long rows) const;
  // The categories RBAR makes room for: the most that any item has, once
  // the category counts are read (T before). No count of a higher category
  // is ever formed, and T may be declared far above them: 127 for items of
  // two categories once took over 60 times the room.
  int counted_categories() const;
};

// The model flags as the program tests them; the problem reader refuses
// any other values, so each has one reading.
inline bool is_rating_scale(const RunState& S) { return S.RATING != 0; }
inline bool is_unidimensional(const RunState& S) { return S.UNI == 1; }

}  // namespace pelmoran
