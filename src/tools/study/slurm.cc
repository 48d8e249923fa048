#include "tools/study/slurm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <regex>
#include <vector>

#include "tools/common/tool.h"

namespace pelmoran::study_tool {

namespace {

using tools::shell_quoted;

// A path an #SBATCH line carries as it is: sbatch splits those lines at
// blanks and reads no shell quoting of its own that could be relied on.
bool plain(const std::string& path) { return shell_quoted(path) == path; }

// Slurm reads %x in an output name as a pattern; %% is a percent sign.
std::string literal_percent(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

long whole(const std::string& s, const std::string& time) {
  long v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || v < 0 || v > 100000000)
    throw tools::ToolError(
        "--time must be a Slurm time limit (M, M:S, H:M:S, D-H, D-H:M or "
        "D-H:M:S), not " +
        quoted_value(time));
  return v;
}

std::vector<std::string> split(const std::string& s, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t i = s.find(at); i != std::string::npos; from = i + 1, i = s.find(at, from))
    parts.push_back(s.substr(from, i - from));
  parts.push_back(s.substr(from));
  return parts;
}

struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs argv[0] found on PATH with no shell, its output captured.
Ran run_command(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw tools::ToolError(std::string("cannot run sbatch: ") + std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) throw tools::ToolError(std::string("cannot run sbatch: ") + std::strerror(errno));
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(127);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Ran r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  return std::string(trimmed(line));
}

// The job id that sbatch --parsable prints: "ID" or "ID;CLUSTER".
std::string job_id(const Ran& r, const std::string& script) {
  const std::string id = first_line(r.out).substr(0, first_line(r.out).find(';'));
  if (r.status != 0 || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
    const std::string said = first_line(r.err.empty() ? r.out : r.err);
    throw tools::ToolError(
        "sbatch " + script + ": " +
        (r.status == 127 ? std::string("sbatch could not be run (is Slurm's client installed?)")
                         : "failed" + (said.empty() ? std::string() : ": " + printable(said))));
  }
  return id;
}

std::string directives(const SlurmRequest& r, const std::string& name, const std::string& output) {
  std::string s = "#SBATCH --job-name=" + name + "\n";
  if (!r.partition.empty()) s += "#SBATCH --partition=" + r.partition + "\n";
  if (plain(output)) s += "#SBATCH --output=" + output + "\n";
  return s;
}

std::string study_path(const SlurmRequest& r, const char* name) { return r.dir + "/" + name; }

}  // namespace

long slurm_seconds(const std::string& time) {
  long days = 0;
  std::string rest = time;
  if (const std::size_t dash = time.find('-'); dash != std::string::npos) {
    days = whole(time.substr(0, dash), time);
    rest = time.substr(dash + 1);
  }
  const std::vector<std::string> parts = split(rest, ':');
  if (parts.size() > 3) whole("", time);
  std::vector<long> v;
  for (const std::string& p : parts) v.push_back(whole(p, time));
  long seconds = 0;
  if (time.find('-') != std::string::npos) {  // D-H, D-H:M, D-H:M:S
    seconds = v[0] * 3600 + (v.size() > 1 ? v[1] * 60 : 0) + (v.size() > 2 ? v[2] : 0);
  } else if (v.size() == 1) {  // M
    seconds = v[0] * 60;
  } else if (v.size() == 2) {  // M:S
    seconds = v[0] * 60 + v[1];
  } else {  // H:M:S
    seconds = v[0] * 3600 + v[1] * 60 + v[2];
  }
  seconds += days * 86400;
  if (seconds < 1) whole("", time);
  return seconds;
}

long max_time_within(long limit) {
  const long margin = std::clamp(limit / 10, 5L, 300L);
  return std::max(1L, limit - margin);
}

void check_request(const SlurmRequest& r) {
  if (r.tasks < 1 || r.tasks > 1000000) throw tools::ToolError("--tasks must lie in 1..1000000");
  if (r.cpus < 1 || r.cpus > 4096) throw tools::ToolError("--jobs must lie in 1..4096");
  if (!r.time.empty()) (void)slurm_seconds(r.time);
  static const std::regex partition("[A-Za-z0-9_.,-]+"), memory("[0-9]+[KMGT]?");
  if (!r.partition.empty() && !std::regex_match(r.partition, partition))
    throw tools::ToolError("--partition must be a partition name (letters, digits, _ . , -), not " +
                           quoted_value(r.partition));
  if (!r.memory.empty() && !std::regex_match(r.memory, memory))
    throw tools::ToolError("--mem must be a size such as 2000 or 4G, not " +
                           quoted_value(r.memory));
  for (const std::string* p : {&r.dir, &r.program}) {
    if (printable(*p) != *p)
      throw tools::ToolError(quoted_value(*p) +
                             ": a path with a control character cannot go into "
                             "a job script");
  }
}

std::string array_output(const SlurmRequest& r) {
  return literal_percent(study_path(r, "slurm")) + "/shard-%a.out";
}

std::string collect_output(const SlurmRequest& r) {
  return literal_percent(study_path(r, "slurm")) + "/collect.out";
}

std::string array_script(const SlurmRequest& r) {
  std::string s =
      "#!/bin/bash\n"
      "# The shards of a study as a Slurm array job, written by pelmoran-study slurm: task K\n"
      "# of N runs shard K/N (from SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT). A task\n"
      "# that ran out of time keeps what it recorded: submit this script again to go on.\n" +
      directives(r, "pelmoran-study", array_output(r)) + "#SBATCH --array=1-" +
      std::to_string(r.tasks) +
      "\n#SBATCH --ntasks=1\n#SBATCH --cpus-per-task=" + std::to_string(r.cpus) + "\n";
  if (!r.time.empty()) s += "#SBATCH --time=" + r.time + "\n";
  if (!r.memory.empty()) s += "#SBATCH --mem=" + r.memory + "\n";
  s += "set -eu\nexec " + shell_quoted(r.program) + " run " +
       shell_quoted(study_path(r, "design.json")) + " -o " + shell_quoted(r.dir) +
       " --jobs \"${SLURM_CPUS_PER_TASK:-1}\"";
  if (!r.time.empty()) s += " --max-time " + std::to_string(max_time_within(slurm_seconds(r.time)));
  return s + "\n";
}

std::string collect_script(const SlurmRequest& r) {
  return "#!/bin/bash\n"
         "# Collects the shards of a study once its array job has ended, written by\n"
         "# pelmoran-study slurm.\n" +
         directives(r, "pelmoran-study-collect", collect_output(r)) +
         "#SBATCH --ntasks=1\n#SBATCH --cpus-per-task=1\nset -eu\nexec " + shell_quoted(r.program) +
         " collect " + shell_quoted(r.dir) + "\n";
}

std::pair<std::string, std::string> submit(const SlurmRequest& r) {
  const std::string array = study_path(r, "study.sbatch"),
                    collect = study_path(r, "collect.sbatch");
  std::vector<std::string> args = {"sbatch", "--parsable"};
  if (!plain(array_output(r))) args.push_back("--output=" + array_output(r));
  args.push_back(array);
  const std::string array_id = job_id(run_command(args), array);
  args = {"sbatch", "--parsable", "--dependency=afterany:" + array_id};
  if (!plain(collect_output(r))) args.push_back("--output=" + collect_output(r));
  args.push_back(collect);
  return {array_id, job_id(run_command(args), collect)};
}

}  // namespace pelmoran::study_tool
