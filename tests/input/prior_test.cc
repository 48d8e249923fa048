// The slope prior: its bound on the squared means, its conversion to the
// slope metric and its echo; the model check that comes before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "problem_text.h"

namespace pelmoran::test {
namespace {

ProblemText with_prior(int uni, const std::string& prior) {
  ProblemText p = three_small_items("3 2 2 2 2 1 " + std::to_string(uni) + " 0 0 0 1 0 0");
  p.prior = prior;
  return p;
}

// The prior block of the output file, right after the output file's line.
std::string prior_block(const std::string& mean, const std::string& sd) {
  return crlf(banner_records("T")) + crlf({" PRIOR", "   MEAN " + mean, "  SD    " + sd, ""});
}

struct PriorCase {
  const char* what;
  int uni;
  const char* prior;
  const char* mean;  // the converted values as (G25.15) fields
  const char* sd;
};

TEST(Prior, ConvertedToTheSlopeMetricAndEchoed) {
  const PriorCase cases[] = {
      // 0.49 + 0.49 is not above the bound; 0.7 / sqrt(0.02).
      {"sum 0.98", 2, "0.7 0.7 0.1 0.1", "    4.94974746830582         4.94974746830582     ",
       "   0.707106781186545        0.707106781186545     "},
      // Above 0.98 in double precision, not above its single-precision value.
      {"single-precision bound", 1, "0.989949498 0.1", "    7.00000153400978     ",
       "   0.707106933045768     "},
      // UNI = 1 reads one mean and one SD; the rest of the line is skipped.
      {"one of each", 1, "0.5 0.6 0.9 0.9", "   0.577350269189626     ",
       "   0.692820323027551     "},
  };
  ScratchDir dir("prior_echo");
  for (const PriorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto o = run_problem(dir, with_prior(c.uni, c.prior));
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const std::string head = prior_block(c.mean, c.sd);
    EXPECT_EQ(slurp(dir / "T.OUT").substr(0, head.size()), head);
    EXPECT_NE(o.out.find("\n PRIOR\n   MEAN " + std::string(c.mean) + "\n"), std::string::npos);
  }
}

struct StopCase {
  const char* what;
  int uni;
  const char* prior;
  const char* message;
};

// Both stops leave the output file as the banner left it: the model check
// runs before the prior is read, the bound before anything of it is echoed.
TEST(Prior, StopsBeforeAnythingOfThePriorIsWritten) {
  const StopCase cases[] = {
      {"sum 1.0", 2, "0.8 0.6 0.5 0.5", "BAD PRIOR MEAN VALUE"},
      {"just above the bound", 1, "0.98994951 0.5", "BAD PRIOR MEAN VALUE"},
      {"UNI 0", 0, "0.5 0.5", "ERROR IN UNI"},
      {"UNI 3, bad prior too", 3, "0.8 0.6 0.5 0.5", "ERROR IN UNI"},
      // A variance that is zero, subnormal or infinite would make every
      // slope not-a-number.
      {"zero primary SD", 2, "0.5 0.4 0 0.5",
       "BAD PRIOR STANDARD DEVIATION FOR THE PRIMARY DIMENSION"},
      {"zero specific SD", 2, "0.5 0.4 0.5 0.0",
       "BAD PRIOR STANDARD DEVIATION FOR THE SPECIFIC DIMENSIONS"},
      {"SD whose square underflows", 1, "0.5 1e-170",
       "BAD PRIOR STANDARD DEVIATION FOR THE PRIMARY DIMENSION"},
      {"SD whose square is subnormal", 1, "0.5 1E-160",
       "BAD PRIOR STANDARD DEVIATION FOR THE PRIMARY DIMENSION"},
      {"SD whose square overflows", 2, "0.5 0.4 0.5 1e200",
       "BAD PRIOR STANDARD DEVIATION FOR THE SPECIFIC DIMENSIONS"},
  };
  ScratchDir dir("prior_stop");
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto o = run_problem(dir, with_prior(c.uni, c.prior));
    EXPECT_EQ(o.status, 1);
    // The stop also says why on standard error, naming the problem file.
    EXPECT_EQ(o.err,
              "PELMORAN: T.DEF: " +
                  std::string(c.message).substr(std::string(c.message).find_first_not_of(' ')) +
                  "\n");
    EXPECT_TRUE(test::ends_with_stop(o.out, c.message)) << o.out;
    EXPECT_EQ(o.out.find("PRIOR\n"), std::string::npos);
    EXPECT_EQ(slurp(dir / "T.OUT"), crlf(banner_records("T")));
    EXPECT_FALSE(dir.has("T.ICC"));
  }
}

}  // namespace
}  // namespace pelmoran::test
