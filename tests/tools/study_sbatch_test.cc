// The Slurm job scripts pelmoran-study writes, without a Slurm: time
// limits read as sbatch reads them, the margin a task keeps, and paths a
// shell reads back as they are. (tests/tools/study_slurm_test.sh runs a
// study on a real one.)
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/common/tool.h"
#include "tools/study/slurm.h"
#include "tools/tool_runs.h"

namespace pelmoran::study_tool {
namespace {

TEST(StudySbatch, TimeLimitsAreReadAsSbatchReadsThem) {
  const std::vector<std::pair<std::string, long>> good = {{"90", 5400},      {"2:30", 150},
                                                          {"1:00:00", 3600}, {"2-0", 172800},
                                                          {"1-2:30", 95400}, {"1-00:00:10", 86410}};
  for (const auto& [text, seconds] : good) EXPECT_EQ(slurm_seconds(text), seconds) << text;
  for (const char* bad : {"", "0", "1:2:3:4", "-5", "1h", "1-", "a:b", "2-1:2:3:4"})
    EXPECT_THROW(slurm_seconds(bad), tools::ToolError) << bad;
  EXPECT_EQ(max_time_within(30), 25) << "at least 5 seconds of margin";
  EXPECT_EQ(max_time_within(600), 540) << "a tenth";
  EXPECT_EQ(max_time_within(86400), 86100) << "at most 5 minutes";
}

TEST(StudySbatch, ScriptsRunTheShardsAndCollectWithEveryPathQuoted) {
  SlurmRequest r;
  r.dir = "/data/my study/it's";
  r.program = "/opt/pelmoran/pelmoran-study";
  r.tasks = 8;
  r.cpus = 4;
  r.time = "1:00:00";
  r.partition = "short";
  const std::string array = array_script(r);
  const std::string quoted_dir = "'/data/my study/it'\\''s'";
  EXPECT_NE(array.find("#SBATCH --array=1-8\n"), std::string::npos) << array;
  EXPECT_NE(array.find("#SBATCH --cpus-per-task=4\n#SBATCH --time=1:00:00\n"), std::string::npos);
  EXPECT_NE(array.find("#SBATCH --partition=short\n"), std::string::npos);
  EXPECT_EQ(array.find("#SBATCH --output"), std::string::npos)
      << "a path with a blank goes to sbatch's command line instead";
  EXPECT_NE(array.find("exec /opt/pelmoran/pelmoran-study run " +
                       tools::shell_quoted(r.dir + "/design.json") + " -o " + quoted_dir +
                       " --jobs \"${SLURM_CPUS_PER_TASK:-1}\" --max-time 3300\n"),
            std::string::npos)
      << array;
  const std::string collect = collect_script(r);
  EXPECT_NE(collect.find("exec /opt/pelmoran/pelmoran-study collect " + quoted_dir + "\n"),
            std::string::npos)
      << collect;

  // The shell reads the quoted words back as they were.
  tools::ScratchDir dir("study_sbatch");
  tools::spit(dir / "echo.sh", "printf '%s\\n' " + quoted_dir + "\n");
  const tools::Outcome o = tools::run_pelmoran(dir, "echo.sh", "/bin/sh");
  EXPECT_EQ(o.out, r.dir + "\n");

  r.dir = "/data/study";
  EXPECT_NE(array_script(r).find("#SBATCH --output=/data/study/slurm/shard-%a.out\n"),
            std::string::npos);
  r.dir = "/data/100%";
  EXPECT_EQ(array_output(r), "/data/100%%/slurm/shard-%a.out") << "a literal percent sign";
}

TEST(StudySbatch, ValuesThatWouldBreakAScriptAreRefused) {
  SlurmRequest r;
  r.dir = "/data/study";
  r.program = "/opt/pelmoran-study";
  r.tasks = 2;
  EXPECT_NO_THROW(check_request(r));
  for (auto change : std::vector<void (*)(SlurmRequest&)>{
           [](SlurmRequest& x) { x.partition = "short\n#SBATCH --x"; },
           [](SlurmRequest& x) { x.partition = "a b"; },
           [](SlurmRequest& x) { x.memory = "4G; rm"; },
           [](SlurmRequest& x) { x.time = "1:00:00\n"; }, [](SlurmRequest& x) { x.tasks = 0; },
           [](SlurmRequest& x) { x.dir = "/data/a\nb"; }}) {
    SlurmRequest bad = r;
    change(bad);
    EXPECT_THROW(check_request(bad), tools::ToolError);
  }
}

}  // namespace
}  // namespace pelmoran::study_tool
