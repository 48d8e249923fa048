// Shards of a study: which shard a Slurm array task is, which
// replications each shard takes, and the lines of a shard file read back,
// a line cut short by a kill left out.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/version.h"
#include "tools/common/tool.h"
#include "tools/study/shard.h"

namespace pelmoran::study_tool {
namespace {

Environment from(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

TEST(StudyShards, TheShardOfAnArrayTask) {
  struct Case {
    std::map<std::string, std::string> vars;
    int k, n;
  };
  const std::vector<Case> good = {
      {{}, 1, 1},
      {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 3, 4},
      {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "7"}},
       1,
       8},
      {{{"SLURM_ARRAY_TASK_ID", "7"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_MAX", "9"},
        {"SLURM_ARRAY_TASK_STEP", "2"}},
       4,
       5},
  };
  for (const Case& c : good) {
    const Shard s = shard_from_environment(from(c.vars));
    EXPECT_EQ(s.k, c.k);
    EXPECT_EQ(s.n, c.n);
  }
  const std::vector<std::map<std::string, std::string>> bad = {
      {{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
      {{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
      {{"SLURM_ARRAY_TASK_ID", "2"}},
      {{"SLURM_ARRAY_TASK_ID", "2"},
       {"SLURM_ARRAY_TASK_STEP", "2"},
       {"SLURM_ARRAY_TASK_COUNT", "4"}},
  };
  for (const auto& vars : bad)
    EXPECT_THROW(shard_from_environment(from(vars)), tools::ToolError) << vars.begin()->second;
  EXPECT_EQ(parse_shard("2/5").k, 2);
  for (const char* text : {"0/3", "4/3", "3", "1/0", "a/b", "1/2/3", "-1/2"})
    EXPECT_THROW(parse_shard(text), tools::ToolError) << text;
}

TEST(StudyShards, EveryReplicationIsInExactlyOneShard) {
  for (int n : {1, 3, 7}) {
    for (long index = 0; index < 40; ++index) {
      int owners = 0;
      for (int k = 1; k <= n; ++k) owners += in_shard({k, n}, index) ? 1 : 0;
      EXPECT_EQ(owners, 1) << index << " of " << n;
    }
  }
  EXPECT_EQ(shard_file_name({2, 12}), "shard-2-of-12.jsonl");
}

TEST(StudyShards, ALineCutShortIsLeftOutAndMeasured) {
  const Design d = parse_design(R"({"master_seed": 1, "replications": 3,
    "factors": {"records": [100]}, "fit": [{"name": "u", "structure": "unidimensional"}],
    "keep": []})",
                                "d.json");
  FitLine l;
  l.design = d.digest;
  l.version = kProgramVersion;
  l.condition = 1;
  l.fit = "u";
  l.converged = true;
  l.cycles = 12;
  std::string text;
  for (int r = 1; r <= 2; ++r) {
    l.replication = r;
    l.seed = study_seed(1, 1, static_cast<std::uint64_t>(r));
    text += line_text(l, d) + "\n";
  }
  const std::string cut = "{\"design\":\"" + d.digest + "\",\"vers";
  std::size_t torn = 1;
  const std::vector<FitLine> whole = read_lines(text, "s.jsonl", d, torn);
  EXPECT_EQ(whole.size(), 2u);
  EXPECT_EQ(torn, 0u);
  const std::vector<FitLine> read = read_lines(text + cut, "s.jsonl", d, torn);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].replication, 2);
  EXPECT_EQ(read[1].cycles, 12);
  EXPECT_EQ(torn, cut.size());
  // A whole line that is not one is a mistake, named by its line.
  try {
    read_lines(text + cut + "\n", "s.jsonl", d, torn);
    ADD_FAILURE() << "a broken line in the middle was taken";
  } catch (const tools::ToolError& e) {
    EXPECT_STREQ(e.what(), "s.jsonl: line 3: not a line of a study (not JSON)");
  }
  // A line whose seed is not the design's comes from some other program.
  l.seed += 1;
  try {
    read_lines(line_text(l, d) + "\n", "s.jsonl", d, torn);
    ADD_FAILURE() << "a line of another seed was taken";
  } catch (const tools::ToolError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("s.jsonl: line 1: seed ", 0), 0u) << e.what();
  }
  l.replication = 4;
  try {
    read_lines(line_text(l, d) + "\n", "s.jsonl", d, torn);
    ADD_FAILURE() << "a replication past the design was taken";
  } catch (const tools::ToolError& e) {
    EXPECT_STREQ(e.what(),
                 "s.jsonl: line 1: names a condition, replication or fit the design does not have");
  }
}

}  // namespace
}  // namespace pelmoran::study_tool
