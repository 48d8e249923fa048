#include "tools/compare/output.h"

#include <filesystem>
#include <system_error>

#include "tools/common/tool.h"
#include "tools/compare/csv.h"
#include "tools/compare/page.h"

namespace pelmoran::compare_tool {

namespace {

namespace fs = std::filesystem;

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return a == b || fs::equivalent(a, b, ec);
}

// A results file overwritten by its own comparison would be lost.
void require_distinct(const std::vector<std::pair<std::string, std::string>>& files,
                      const Comparison& c) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (same_file(files[i].first, files[j].first))
        throw tools::ToolError(files[i].first +
                               ": named for two outputs; give --csv and --html "
                               "different names");
    }
    for (const FitFile& f : c.fits) {
      if (same_file(files[i].first, f.file))
        throw tools::ToolError(files[i].first + ": is a results file being compared; write the " +
                               "comparison elsewhere");
    }
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> output_files(const Comparison& c,
                                                              const OutputRequest& request) {
  std::vector<std::pair<std::string, std::string>> files;
  if (!request.csv.empty()) files = csv_files(request.csv, c);
  if (!request.html.empty()) files.emplace_back(request.html, comparison_page(c));
  require_distinct(files, c);
  return files;
}

std::vector<std::string> write_outputs(const Comparison& c, const OutputRequest& request) {
  const auto files = output_files(c, request);
  tools::write_files(files);
  std::vector<std::string> paths;
  for (const auto& [path, contents] : files) paths.push_back(path);
  return paths;
}

}  // namespace pelmoran::compare_tool
