// pelmoran-check: what a problem file holds that the program would take
// without a word but is almost always a mistake.
#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/check/check.h"
#include "tools/common/tool.h"

int main(int argc, char** argv) {
  using namespace pelmoran::tools;
  CLI::App app{
      "Reads BASE.DEF the way `pelmoran BASE` does and reports, with the line, what the program "
      "would take without a word but is almost always a mistake: a subset line with more values "
      "than "
      "its NS, lines after the NOR records, data beyond the columns the data format reads, an item "
      "whose category count exceeds every code in the data, a title longer than 60 columns, values "
      "after the control record or the prior. A structure file BASE.structure.json beside it (from "
      "pelmoran-prepare --model) is read as the run reads it, against the problem file's items. "
      "Exit status 0 when it finds nothing, 1 with "
      "findings, "
      "2 when a file cannot be read or the program would refuse it.",
      "pelmoran-check"};
  std::string base;
  app.add_option("BASE", base, "the problem, BASE.DEF (a name ending in .DEF is taken as it is)")
      ->required();
  app.footer(help_footer(
      "Writes no file: the findings go to standard output, or one line saying there are none."));
  return run_tool(app, argc, argv, [&] {
    const bool named =
        base.size() > 4 && CLI::detail::to_lower(base.substr(base.size() - 4)) == ".def";
    const std::string path = named ? base : base + ".DEF";
    const std::vector<Finding> found = check_problem(path);
    std::cout << report(path, found);
    return found.empty() ? 0 : 1;
  });
}
