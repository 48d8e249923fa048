#include "run/run_state.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "base/errors.h"

namespace pelmoran {

// Arrays the machine cannot hold are refused before any of them is filled:
// zeroing a few of them first would only thrash the machine on the way to
// the same refusal.
namespace {
double machine_memory() {
  const double pages = static_cast<double>(::sysconf(_SC_PHYS_PAGES));
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  return pages > 0 && page > 0 ? pages * page : 0.0;
}
}  // namespace

void require_memory(double bytes) {
  const double has = machine_memory();
  if (has > 0 && bytes > has) throw std::bad_alloc();
}

void require_memory(double bytes, const std::string& what) {
  const double has = machine_memory();
  if (has <= 0 || bytes <= has) return;
  char text[160];
  std::snprintf(text, sizeof text, " need %.0f MB, the machine has %.0f MB", bytes / 1048576.0,
                has / 1048576.0);
  throw MemoryError("not enough memory: " + what + text);
}

double RunState::bytes_needed(long rows) const {
  const double n = N, t = T, h = H, m = M, r = static_cast<double>(rows);
  const double model =
      8.0 * (n * t * m * m + h * m * m * 2 + 7 * n * t + 3 * n * h + 2 * t + h * m);
  const double scores = ISCR == 1 ? 2 + 2 * h : 0;
  return model + r * (8.0 * (2 + scores) + n);
}

int RunState::counted_categories() const {
  int most = 0;
  for (std::ptrdiff_t J = 1; J <= NCAT.extent(1); ++J) most = std::max(most, NCAT(J));
  return most > 0 ? most : T;  // before the counts are read: T
}

// Storage is zeroed on allocation, so a value that no phase sets (the
// scores of an empty subset) reads as 0.0 rather than garbage.
void RunState::allocate_model() {
  ITEM.resize(H, N);
  NS.resize(H);
  NCAT.resize(N);
  allocate_estimation();
}

void RunState::allocate_estimation() {
  X.resize(M);
  W.resize(M);
  UL.resize(M);
  EL.resize(M);
  D.resize(T);
  D1.resize(T);
  GAMMA.resize(N, T);
  ELS.resize(H, M);
  LLS.resize_last_fastest(H, M, M);
  NBAR.resize_last_fastest(H, M, M);
  ALPHA.resize(N, H);
  A.resize(N, H);
  A1.resize(N, H);
  RBAR.resize_last_fastest(N, counted_categories(), M, M);
  B.resize(N, T);
  B1.resize(N, T);
  allocate_counts();
  PEXP.resize(N, T);
  MEANABIL.resize(H);
  VARABIL.resize(H);
  POSTVAR.resize(H);
}

void RunState::allocate_counts() {
  POBS.resize(N, T);
  RNOB.resize(N);
}

void RunState::allocate_records(int rows) {
  R.resize(rows);
  PROB.resize(rows);
  ORTH.resize(rows, N);
}

void RunState::allocate_scores() {
  const std::ptrdiff_t rows = R.extent(1);
  ABIL.resize(rows);
  ABILSE.resize(rows);
  ABIL2.resize(rows, H);
  ABIL2SE.resize(rows, H);
}

}  // namespace pelmoran
