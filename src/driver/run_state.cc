#include "driver/run_state.h"

namespace pelmoran {

// Storage is zeroed on allocation, so a value that no phase sets (the
// scores of an empty subset) reads as 0.0 rather than garbage.
void RunState::allocate_model() {
  X.resize(M); W.resize(M); UL.resize(M); EL.resize(M);
  D.resize(T); D1.resize(T);
  GAMMA.resize(N, T);
  ELS.resize(H, M);
  LLS.resize_last_fastest(H, M, M);
  NBAR.resize_last_fastest(H, M, M);
  ALPHA.resize(N, H); A.resize(N, H); A1.resize(N, H);
  RBAR.resize_last_fastest(N, T, M, M);
  B.resize(N, T); B1.resize(N, T);
  POBS.resize(N, T); PEXP.resize(N, T);
  RNOB.resize(N);
  ITEM.resize(H, N);
  NS.resize(H);
  NCAT.resize(N);
  MEANABIL.resize(H); VARABIL.resize(H); POSTVAR.resize(H);
}

void RunState::allocate_records(int rows) {
  R.resize(rows); PROB.resize(rows); ABIL.resize(rows); ABILSE.resize(rows);
  ORTH.resize(rows, N);
  ABIL2.resize(rows, H); ABIL2SE.resize(rows, H);
}

}  // namespace pelmoran
