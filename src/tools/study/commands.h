// The subcommands of pelmoran-study, each returning the exit status and
// printing what it did; bad input travels as a DesignError (every mistake
// of a design file) or a ToolError.
#pragma once

#include <optional>
#include <string>

#include "tools/study/design.h"

namespace pelmoran::study_tool {

// The conditions and the number of fits, as plan prints them.
std::string plan_text(const Design& d);

struct RunRequest {
  std::string design, dir, shard, scratch;  // shard, scratch: empty for the default
  int jobs = 0;                             // 0: the CPUs the process may use
  std::optional<double> max_time;
  bool quiet = false;
};
int run_study(const RunRequest& r);

int collect_study(const std::string& dir, bool quiet);

// One replication's fits, their lines on standard output; with `keep` the
// folders of the fits stay there (FOLDER/fit-1, ...).
int replicate(const std::string& design, int condition, int replication, const std::string& keep);

struct SlurmCommand {
  std::string design, dir, time, partition, memory;
  int tasks = 0, jobs = 1;
  bool submit = false;
};
int slurm_study(const SlurmCommand& c);

}  // namespace pelmoran::study_tool
