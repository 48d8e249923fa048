/*
 * Writes a structure run's person scores to CSV, summarises them for the output and results files,
 * and reads record identifiers from an ids CSV. The fit's scores and score_sd are flat arrays of P
 * figures per record, read at i*P+d for record i and primary d. Every score passes through
 * `shown`, so the CSV, the summary and the JSON all use the same direction. record_id_fields
 * parses rows with take_field and skip_line_end and keeps each id as raw CSV text, which
 * structure_scores_csv then inserts unchanged.
 */
#include "report/structure_scores.h"

#include <cmath>
#include <cstdio>

#include "base/errors.h"
#include "report/json_values.h"

namespace pelmoran {

namespace {

using json = nlohmann::ordered_json;

// A name a spreadsheet would take for a formula gets an apostrophe in
// front, as every CSV file of the programs writes it (the ids come from
// BASE.ids.csv already so).
std::string inert(const std::string& name) {
  // These are the leading sequences that trigger the prefix. An apostrophe is among them, so a
  // name already starting with one gets a second.
  static const char* const starts[] = {
      "=",           "+", "-", "@", "\t", "\r", "'", "\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D",
      "\xEF\xBC\xA0"};
  for (const char* start : starts)
    if (name.starts_with(start)) return std::string(1, '\'').append(name);
  return name;
}

std::string csv_field(const std::string& text) {
  const std::string s = inert(text);
  // The text is made inert first and then quoted only if it contains a comma, quote, CR or LF,
  // with quotes doubled. For example, a"b,c becomes "a""b,c".
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q(1, '"');
  for (char c : s) {
    if (c == '"') q.push_back('"');
    q.push_back(c);
  }
  q.push_back('"');
  return q;
}

std::string figure(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

// The engine's scores run the model's own way (a larger value answers
// lower categories); the file, like BASE.SCR, turns them round.
double shown(double model_score) { return model_score == 0.0 ? 0.0 : -model_score; }

// One field of a CSV row from `at`: quoted (doubled quotes inside, line
// breaks allowed) or up to the comma or line end. Returns false at a
// quote left open.
bool take_field(const std::string& text, std::size_t& at, long& line, std::string& field) {
  // On return, `at` sits just past the field: after the closing quote, or at the comma or line
  // end. The field keeps its quotes, and newlines inside quotes advance `line`.
  const std::size_t start = at;
  if (at < text.size() && text[at] == '"') {
    for (++at;; ++at) {
      if (at >= text.size()) return false;
      if (text[at] == '\n') ++line;
      if (text[at] != '"') continue;
      // A doubled quote is an escaped quote, so both characters are stepped over and the field
      // stays open.
      if (at + 1 < text.size() && text[at + 1] == '"') {
        ++at;
        continue;
      }
      ++at;
      break;
    }
  } else {
    while (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r') ++at;
  }
  field = text.substr(start, at - start);
  return true;
}

void skip_line_end(const std::string& text, std::size_t& at) {
  // Accepts a CRLF, LF or lone CR line end.
  if (at < text.size() && text[at] == '\r') ++at;
  if (at < text.size() && text[at] == '\n') ++at;
}

}  // namespace

std::string structure_scores_file_name(const std::string& base) {
  return base + ".structure-scores.csv";
}

StructureScoreSummary summarise_structure_scores(const StructureRun& run) {
  StructureScoreSummary r;
  const StructureDesign& s = run.file.design;
  const auto P = static_cast<std::size_t>(s.primaries());
  // With no primaries or no scores, the summary stays empty with records 0.
  if (P == 0 || run.fit.scores.empty()) return r;
  // The record count comes from the length of scores divided by P, and the same indexing is used
  // to read score_sd.
  const std::size_t n = run.fit.scores.size() / P;
  r.records = static_cast<int>(n);
  r.dimensions = s.primary_names;
  for (std::size_t d = 0; d < P; ++d) {
    double sum = 0.0, posterior = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      sum += shown(run.fit.scores[i * P + d]);
      posterior += run.fit.score_sd[i * P + d] * run.fit.score_sd[i * P + d];
    }
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double e = shown(run.fit.scores[i * P + d]) - mean;
      squares += e * e;
    }
    const double var = squares / static_cast<double>(n);
    const double post = posterior / static_cast<double>(n);
    r.mean.push_back(mean);
    r.sd.push_back(std::sqrt(var));
    r.posterior_variance.push_back(post);
    // For example, var 0.8 and mean posterior variance 0.2 give a reliability of 0.8.
    r.reliability.push_back(var / (var + post));
  }
  return r;
}

std::vector<std::string> structure_score_lines(const StructureRun& run,
                                               const StructureScoreSummary& summary) {
  std::vector<std::string> lines{"",
                                 "person scores (EAP) of " + std::to_string(summary.records) +
                                     " records in " + structure_scores_file_name(run.base) + ";",
                                 "  " + std::string(kStructureScoreDirection)};
  char text[200];
  std::snprintf(text, sizeof text, "  %-12s %10s %10s %14s %12s", "dimension", "mean", "SD",
                "posterior var", "reliability");
  lines.emplace_back(text);
  for (std::size_t d = 0; d < summary.dimensions.size(); ++d) {
    std::snprintf(text, sizeof text, "  %-12.12s %10.4f %10.4f %14.4f %12.4f",
                  summary.dimensions[d].c_str(), summary.mean[d], summary.sd[d],
                  summary.posterior_variance[d], summary.reliability[d]);
    lines.emplace_back(text);
  }
  return lines;
}

json structure_scores_json(const StructureRun& run) {
  if (run.fit.scores.empty()) return nullptr;
  const StructureScoreSummary s = summarise_structure_scores(run);
  json dims = json::array();
  for (std::size_t d = 0; d < s.dimensions.size(); ++d) {
    dims.push_back({{"name", s.dimensions[d]},
                    {"mean", number(s.mean[d])},
                    {"sd", number(s.sd[d])},
                    {"posterior_variance", number(s.posterior_variance[d])},
                    {"reliability", number(s.reliability[d])}});
  }
  return {{"file", structure_scores_file_name(run.base)},
          {"direction", kStructureScoreDirection},
          {"records", s.records},
          {"dimensions", dims}};
}

std::vector<std::string> record_id_fields(const std::string& file, const std::string& text,
                                          int records) {
  std::vector<std::string> ids;
  // The first line is a header and is skipped. A text with no newline at all yields no ids.
  std::size_t at = text.find('\n');
  if (at == std::string::npos) return ids;
  ++at;
  // Counting starts at 2 because the first data row is the file's second line; a quoted field
  // spanning lines advances the count inside take_field.
  long line = 2;
  while (at < text.size()) {
    const long row_line = line;
    std::string number, id;
    if (!take_field(text, at, line, number) || at >= text.size() || text[at] != ',')
      throw IoError(file, row_line, "not a row of record,id");
    ++at;
    if (!take_field(text, at, line, id)) throw IoError(file, row_line, "id: a quote left open");
    skip_line_end(text, at);
    ++line;
    char* end = nullptr;
    const long record = std::strtol(number.c_str(), &end, 10);
    // strtol must use up the whole field, so a quoted or padded record number is rejected. So is a
    // blank line, since it fails the comma check above.
    if (number.empty() || *end != '\0' || record < 1 || record > records) {
      throw IoError(
          file, row_line,
          "record: " + number + " is not a record of the run (1.." + std::to_string(records) + ")");
    }
    // The vector grows to the largest record seen. Records never given stay empty, and a repeated
    // record keeps its last id.
    if (static_cast<std::size_t>(record) > ids.size()) ids.resize(static_cast<std::size_t>(record));
    ids[static_cast<std::size_t>(record - 1)] = id;
  }
  return ids;
}

std::string structure_scores_csv(const StructureRun& run,
                                 const std::vector<std::string>& id_fields) {
  const StructureDesign& s = run.file.design;
  const auto P = static_cast<std::size_t>(s.primaries());
  const bool with_ids = !id_fields.empty();
  std::string out = with_ids ? "record,id" : "record";
  for (const std::string& name : s.primary_names) {
    out.append(",").append(csv_field(name));
    out.append(",").append(csv_field(name + "_sd"));
  }
  out.push_back('\n');
  // With no primaries there are no rows, only the header line.
  const std::size_t n = P == 0 ? 0 : run.fit.scores.size() / P;
  for (std::size_t i = 0; i < n; ++i) {
    out.append(std::to_string(i + 1));
    // The id is inserted verbatim, still in the CSV form it had in the ids file, and left empty
    // for a record with none.
    if (with_ids) out.append(",").append(i < id_fields.size() ? id_fields[i] : std::string());
    for (std::size_t d = 0; d < P; ++d) {
      out.append(",").append(figure(shown(run.fit.scores[i * P + d])));
      out.append(",").append(figure(run.fit.score_sd[i * P + d]));
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace pelmoran
