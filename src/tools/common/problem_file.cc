#include "tools/common/problem_file.h"

#include "input/problem_layout.h"
#include "tools/common/tool.h"

namespace pelmoran::tools {

std::string title_line(const std::string& given, const std::string& made, const char* option) {
  constexpr auto width = static_cast<std::size_t>(kTitleWidth);
  if (given.empty()) return made.substr(0, width);
  if (given.size() > width) {
    throw ToolError(std::string(option) + " is longer than " + std::to_string(kTitleWidth) +
                    " characters");
  }
  return given;
}

void check_prior(const std::vector<double>& prior, bool unidimensional) {
  if (prior.empty()) return;
  const std::size_t kinds = unidimensional ? 1 : 2;
  if (prior.size() != 2 * kinds) {
    throw ToolError(
        unidimensional
            ? "--prior takes 2 values for one dimension: MEAN SD"
            : "--prior takes 4 values: PRIMARY_MEAN SPECIFIC_MEAN PRIMARY_SD SPECIFIC_SD");
  }
  // The sum and the bound as the program takes them, so that a prior is
  // refused here exactly when the program would stop on it.
  double squares = 0.0;
  for (std::size_t i = 0; i < kinds; ++i) squares += prior[i] * prior[i];
  if (!(squares <= static_cast<double>(kPriorBound)))
    throw ToolError("--prior: the squared means must add up to 0.98 at most");
  for (std::size_t i = kinds; i < prior.size(); ++i) {
    if (!(prior[i] > 0.0)) throw ToolError("--prior: the standard deviations must be positive");
  }
}

}  // namespace pelmoran::tools
