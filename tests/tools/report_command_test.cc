// pelmoran-report's command line: help and version, and one line with
// status 2 for every kind of bad input, writing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "results_fixture.h"
#include "run_program.h"

namespace pelmoran::test {
namespace {

const std::string kReport = PELMORAN_REPORT_EXE;

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST(ReportCommand, HelpAndVersion) {
  ScratchDir dir("report_cli_help");
  const Outcome help = run_pelmoran(dir, "--help", kReport.c_str());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("BASE.json"), std::string::npos) << help.out;
  const Outcome version = run_pelmoran(dir, "--version", kReport.c_str());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("pelmoran-report ", 0), 0u) << version.out;
}

TEST(ReportCommand, BadInputIsOneLineWithStatusTwoAndNoFiles) {
  ScratchDir dir("report_cli_bad");
  spit(dir / "broken.json", "{\n  \"schema_version\": 1,\n  \"problem\": [1,,2]\n}\n");
  nlohmann::json badfit = results_file(3, FitFields::Full);
  badfit["fit"]["limited_information"]["rmsea_90"] = 0.04;
  spit(dir / "badfit.json", badfit.dump());
  const struct {
    std::string args, names;
  } cases[] = {
      {"", "BASE is required"},
      {"missing", "missing.json: cannot be opened"},
      {"broken", "broken.json: line 3: syntax error"},
      {"broken --colour", "--colour"},
      {"badfit", "badfit.json: field 'fit.limited_information.rmsea_90' is not a list"},
  };
  for (const auto& c : cases) {
    const Outcome o = run_pelmoran(dir, c.args, kReport.c_str());
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_EQ(lines(o.err), 1) << o.err;
    EXPECT_EQ(o.err.rfind("pelmoran-report: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.names), std::string::npos) << o.err;
    EXPECT_FALSE(dir.has("broken.html") || dir.has("missing.html") || dir.has("broken.fit.csv") ||
                 dir.has("badfit.html") || dir.has("badfit.fit.csv"));
  }
}

}  // namespace
}  // namespace pelmoran::test
