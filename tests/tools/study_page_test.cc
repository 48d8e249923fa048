// What collect writes from names a design may hold: the page shows them as
// text and runs nothing, the tables keep them inert for a spreadsheet.
#include <gtest/gtest.h>

#include <string>

#include "tools/study/tables.h"

namespace pelmoran::study_tool {
namespace {

TEST(StudyPage, NamesFromTheDesignAreTextOnThePageAndInertInTheTables) {
  Gathered g;
  g.design = parse_design(R"J({"title": "<script>window.pwned=1</script> & \"more\"",
    "master_seed": 1, "replications": 2, "factors": {"records": [100, 200]},
    "fit": [{"name": "<img src=x onerror=alert(1)>", "structure": "unidimensional"},
            {"name": "=HYPERLINK(\"http://x\")", "structure": "bifactor"}],
    "keep": ["loadings"]})J",
                          "d.json");
  FitLine l;
  l.design = g.design.digest;
  l.condition = 2;
  l.replication = 1;
  l.fit = g.design.fits[0].name;
  l.converged = true;
  for (int j = 0; j < 12; ++j) {
    l.loadings.push_back({0.6});
    l.loadings_se.push_back({0.05});
  }
  g.lines.push_back(l);
  g.missing = {{1, 1, g.design.fits[1].name}};
  const Summary s = summarize(g);
  const std::string page = study_page(g, s);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("<title>&lt;script&gt;window.pwned=1&lt;/script&gt; &amp; &quot;more&quot;"
                      "</title>"),
            std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(page.find("1 of 8 fits are not recorded yet"), std::string::npos);
  const std::string fits = fits_table(g, s);
  EXPECT_NE(fits.find(",\"'=HYPERLINK(\"\"http://x\"\")\",bifactor,"), std::string::npos) << fits;
  EXPECT_NE(fits.find(",\"<img src=x onerror=alert(1)>\",unidimensional,"), std::string::npos);
}

}  // namespace
}  // namespace pelmoran::study_tool
