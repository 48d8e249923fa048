// Scores every pattern of a problem the way the last EM cycle does.
#pragma once

#include <string>
#include <vector>

#include "estimation/estep.h"
#include "estimation/scoring.h"
#include "report/captured_files.h"

namespace pelmoran::test {

// One E-step with scoring; returns the score file's records.
inline std::vector<std::string> score(RunState& S) {
  EStep estep(S, ItemPlaces(S));
  FileRecorder file;
  Scorer scorer(estep, file);
  scorer.reset(S);
  estep.run(S, &scorer);
  return file.records;
}

}  // namespace pelmoran::test
