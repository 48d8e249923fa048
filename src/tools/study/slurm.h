// A study as Slurm jobs: an array job whose tasks run the shards, and a
// job that collects them once the array has ended.
#pragma once

#include <optional>
#include <string>

namespace pelmoran::study_tool {

struct SlurmRequest {
  std::string dir;      // the study's folder, absolute
  std::string program;  // pelmoran-study, absolute
  int tasks = 1;
  int cpus = 1;                         // per task
  std::string time, partition, memory;  // as sbatch takes them; empty: the cluster's default
};

// Seconds of a Slurm time limit: "M", "M:S", "H:M:S", "D-H", "D-H:M",
// "D-H:M:S"; a ToolError otherwise.
long slurm_seconds(const std::string& time);

// The --max-time a task gets within a limit of `limit` seconds: the limit
// less a margin for the fit under way and the last line (a tenth of it,
// 5 seconds to 5 minutes).
long max_time_within(long limit);

// Checks the request's values before anything is written (ToolError).
void check_request(const SlurmRequest& r);

// The array job's script (DIR/study.sbatch) and the collecting job's
// (DIR/collect.sbatch). Every path is quoted for the shell; a path that an
// #SBATCH line could not carry as it is is left to the command line.
std::string array_script(const SlurmRequest& r);
std::string collect_script(const SlurmRequest& r);

// Where each job's output goes: DIR/slurm/shard-%a.out and collect.out
// (% doubled for Slurm's patterns).
std::string array_output(const SlurmRequest& r);
std::string collect_output(const SlurmRequest& r);

// Submits both scripts with sbatch (found on PATH), the collecting job
// after the array job (afterany, so that it reports what is missing after
// a failed task), and returns the two job ids. A ToolError when sbatch
// fails, with what it said.
std::pair<std::string, std::string> submit(const SlurmRequest& r);

}  // namespace pelmoran::study_tool
