#include "driver/driver.h"

#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/cpus.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/standard_streams.h"
#include "base/text.h"
#include "base/version.h"
#include "run/run_files.h"
#include "run/run_state.h"
#include "model/item_places.h"
#include "estimation/em.h"
#include "estimation/final_statistics.h"
#include "estimation/fitted_model.h"
#include "estimation/scoring.h"
#include "estimation/start.h"
#include "estimation/structure_fit.h"
#include "input/read_input.h"
#include "input/quadrature.h"
#include "report/fit.h"
#include "report/graph.h"
#include "report/keying.h"
#include "report/parameters.h"
#include "report/results_json.h"
#include "report/score_summary.h"
#include "report/structure_file.h"
#include "report/structure_results.h"
#include "report/structure_scores.h"

namespace pelmoran {

namespace {

constexpr std::size_t kNameLength = 48;

std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// FNAME(1..5): the base name with .DEF, .OUT, .SCR, .ICC and .PRM.
void set_file_names(RunFiles& F, const std::string& base) {
  const char* ext[] = {".DEF", ".OUT", ".SCR", ".ICC", ".PRM"};
  for (int i = 1; i <= 5; ++i)
    F.FNAME[static_cast<std::size_t>(i)] = padded(base + ext[i - 1], kNameLength);
}

// A file name without the blanks that pad it to its field (a blank in
// front belongs to the name).
std::string trimmed(const std::string& name) {
  return std::string(pelmoran::trimmed(name, Ends::Right));
}

void banner(fmt::Sink& s, const RunFiles& F) {
  static const char* const records[] = {
      "",
      "                      Program PELMORAN",
      "",
      "Full-information item bi-factor analysis of graded responses",
      "",
      "Marginal maximum likelihood by the EM algorithm",
      "Normal ogive graded and rating-scale models",
      "",
      "",
      "",
      ""};
  for (const char* r : records) fmt::write_list(s, {std::string_view(r)});
  const std::string problem = "problem file:    " + F.FNAME[1];
  const std::string output = "output file:     " + F.FNAME[2];
  fmt::write_list(s, {std::string_view(problem)});
  fmt::write_list(s, {std::string_view(output)});
}

// BASE.json beside the problem file: the base name as given.
std::string results_name(const RunFiles& F) {
  const std::string def = trimmed(F.FNAME[1]);
  return def.substr(0, def.size() - 4) + ".json";
}

// Refuses a run that would write over its own problem file (a link named
// like one of the files it writes), or whose files another program is at
// work on; the lock is held until every file is closed.
void guard_files(const RunFiles& F, const std::string& base, std::optional<BaseLock>& lock) {
  std::vector<std::string> written = {kQuadFile, results_name(F)};
  for (int i = 2; i <= 5; ++i) written.push_back(trimmed(F.FNAME[static_cast<std::size_t>(i)]));
  refuse_outputs_over_inputs(written, {F.DEF->name()});
  lock.emplace(base);
}

// Names, the banner, the problem file and the output file.
void open_run(RunFiles& F, const std::string& base, std::optional<BaseLock>& lock) {
  set_file_names(F, base);
  banner(F.screen, F);
  fmt::write_list(F.screen, {});
  F.DEF.emplace(trimmed(F.FNAME[1]));
  guard_files(F, base, lock);
  F.OUT.open(trimmed(F.FNAME[2]));
  // The results file of an earlier run goes with its output file, so that
  // BASE.json never describes another run than BASE.OUT.
  std::remove(results_name(F).c_str());
  banner(F.OUT, F);
}

// The score, graph and parameter files, their name lines and the titles.
void open_result_files(const RunState& S, RunFiles& F) {
  if (S.ISCR == 1) F.SCR.open(trimmed(F.FNAME[3]));
  F.ICC.open(trimmed(F.FNAME[4]));
  F.PRM.open(trimmed(F.FNAME[5]));
  const std::string score = "score file:      " + F.FNAME[3];
  const std::string graph = "graph file:      " + F.FNAME[4];
  const std::string parameter = "parameter file:      " + F.FNAME[5];
  for (fmt::Sink* s : {static_cast<fmt::Sink*>(&F.screen), static_cast<fmt::Sink*>(&F.OUT)}) {
    if (S.ISCR == 1) fmt::write_list(*s, {std::string_view(score)});
    fmt::write_list(*s, {std::string_view(graph)});
    fmt::write_list(*s, {std::string_view(parameter)});
    fmt::write_list(*s, {});
  }
  static const fmt::Format on_screen = fmt::Format::compile("(1X,A60)");
  static const fmt::Format in_file = fmt::Format::compile("(A60)");
  F.both(on_screen, in_file, {std::string_view(S.TITLE1)});
  F.both(on_screen, in_file, {std::string_view(S.TITLE2)});
}

// Start values, the grid and the EM cycles; the last cycle scores the
// persons when asked to.
void estimate(RunState& S, const ItemPlaces& places, RunFiles& F, RunResults& results) {
  set_start_loadings(S, places);
  convert_start_values(S);
  build_grid(S);
  write_quad_file(S);
  run_em(S, places, F, &results.iterations, results.control, &results.trail);
  results.left_out_last_cycle = records_left_out(S);
}

// The closing reports. Each figure is computed before the writer that
// prints it; the writers only write. Returns the chi-square for the
// results file.
ChiSquare report(RunState& S, RunFiles& F) {
  convert_final_parameters(S);
  write_parameter_report(S, F);
  // Complete once written: closed here, so that a failure to keep it is
  // reported before the blocks that follow, not after them.
  F.PRM.close();
  clear_observed_proportions_of_deleted_items(S);
  write_observed_proportions(S, F);
  compute_expected_proportions(S);
  write_expected_proportions(S, F);
  const ChiSquare fit = chi_square(S);
  S.RLOGL = fit.RLOGL;
  write_chi_square(fit, F);
  if (S.ISCR == 1) write_score_summary(S, F);
  write_graph_file(S, F.ICC);
  return fit;
}

// The output, score and graph files are complete with the report.
void close_report_files(RunFiles& F) {
  F.OUT.close();
  if (F.SCR.is_open()) F.SCR.close();
  F.ICC.close();
}

// Lines on standard error that the screen and the files cannot carry
// without changing their bytes: what makes the figures untrustworthy.
void warn(RunFiles& F, const std::string& text) {
  F.screen.flush();
  std::fprintf(stderr, "PELMORAN: warning: %s\n", text.c_str());
}

void warn_about_fit(const RunState& S, RunFiles& F, const RunResults& r) {
  // The estimates do not move without data: a change of 0 says nothing.
  if (const std::string why = nothing_answered(S); !why.empty())
    warn(F, why + ": the run has not converged");
  // A change of 0 between two not-a-numbers would pass every criterion.
  if (const std::string why = estimates_not_numbers(S); !why.empty())
    warn(F, why + ": the run has not converged");
  const int left_out = std::max(r.left_out_last_cycle.count, r.statistics.left_out.count);
  if (left_out > 0) {
    warn(F, std::to_string(left_out) +
                " records have probability 0 and are left out of the log-likelihood");
  }
  if (!r.iterations.empty() && !(r.iterations.back().CHANGE <= convergence_criterion(r))) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "not converged after %zu cycle%s: the largest change of the last cycle is "
                  "%.5g, above %g (run more cycles%s)",
                  r.iterations.size(), r.iterations.size() == 1 ? "" : "s",
                  r.iterations.back().CHANGE, convergence_criterion(r),
                  r.control.stop_at_tolerance ? "" : ", or stop at convergence with --tolerance");
    warn(F, text);
  }
  for (const ConvergenceFinding& f : r.diagnosis)
    warn(F, "not converged: " + f.text + "; " + f.remedy);
  // Not formed (too large a problem): the standard errors are missing.
  if (const std::string& why = r.statistics.information.reason; why.starts_with("not computed"))
    warn(F, "standard errors left out: the information was " + why);
  if (const std::string keying = keying_warning(check_keying(keying_items(S, r.statistics)));
      !keying.empty())
    warn(F, keying);
}

// Beside the specified files, after them: the results at full precision.
void write_results(const RunState& S, const RunFiles& F, RunResults& results) {
  const std::string json_name = results_name(F);
  results.base = json_name.substr(0, json_name.size() - 5);
  write_results_file(json_name, results_json(S, results));
}

// How a structure run goes beside the problem file's own settings.
struct StructureRequest {
  std::string base;
  EmControl control;
  int threads = 1;
};

// A record to the screen, then to the output file.
void say(RunFiles& F, const std::string& line) {
  fmt::write_list(F.screen, {std::string_view(line)});
  fmt::write_list(F.OUT, {std::string_view(line)});
}

StructureFile read_structure(const std::string& name, int items) {
  std::string text;
  if (read_regular_file(name, text) != ReadFault::none)
    throw IoError(name, 0, "cannot be read (a structure file must be a regular file)");
  return read_structure_file(name, text, items);
}

// The files of the specified models describe no structure run: those of
// an earlier run of the same base go, so that none describes another run.
void remove_specified_files(const RunFiles& F) {
  std::error_code ignored;
  for (int i = 3; i <= 5; ++i)
    std::filesystem::remove(trimmed(F.FNAME[static_cast<std::size_t>(i)]), ignored);
}

// In place of the specified result files' name lines: which file says the
// structure; then the titles as the specified run shows them.
void name_structure_file(const RunState& S, RunFiles& F, const std::string& name) {
  const std::string line = "structure file:  " + name;
  for (fmt::Sink* s : {static_cast<fmt::Sink*>(&F.screen), static_cast<fmt::Sink*>(&F.OUT)}) {
    fmt::write_list(*s, {std::string_view(line)});
    fmt::write_list(*s, {});
  }
  static const fmt::Format on_screen = fmt::Format::compile("(1X,A60)");
  static const fmt::Format in_file = fmt::Format::compile("(A60)");
  F.both(on_screen, in_file, {std::string_view(S.TITLE1)});
  F.both(on_screen, in_file, {std::string_view(S.TITLE2)});
}

void warn_about_structure_fit(RunFiles& F, const StructureRun& run);

// BASE.structure-scores.csv when the problem file asks for scores, each
// record with its id where prepare kept BASE.ids.csv; otherwise an earlier
// run's file goes, so that none describes another run.
void write_structure_scores(const RunState& S, const StructureRun& run) {
  const std::string name = structure_scores_file_name(run.base);
  if (!run.options.scores) {
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
    return;
  }
  std::vector<std::string> ids;
  const std::string ids_name = run.base + ".ids.csv";
  if (std::error_code ignored; std::filesystem::exists(ids_name, ignored)) {
    std::string text;
    if (read_regular_file(ids_name, text) != ReadFault::none)
      throw IoError(ids_name, 0, "cannot be read (the record identifiers must be a regular file)");
    ids = record_id_fields(ids_name, text, S.NOR);
  }
  replace_files({{name, structure_scores_csv(run, ids)}});
}

// The problem file is read and echoed as for the specified models; the
// structure file then says what is fitted in place of them.
void analyse_structure(RunState& S, RunFiles& F, const StructureRequest& request) {
  StructureRun run;
  run.base = request.base;
  run.structure_file = structure_file_name(request.base);
  run.file = read_structure(run.structure_file, S.N);
  remove_specified_files(F);
  name_structure_file(S, F, run.structure_file);
  read_items_and_responses(S, F);
  F.DEF->close();
  for (const std::string& line : structure_heading(run)) say(F, line);
  // The specific dimensions are summed over the program's own grid; the
  // file "quad" describes the specified models' runs and is not written.
  build_grid(S);
  if (S.IPRIOR > 0) warn(F, "the slope prior of the problem file is not used by the structure fit");
  run.options.scores = S.ISCR == 1;
  run.options.max_cycles = S.NIT;
  run.options.tolerance = request.control.stop_at_tolerance ? request.control.tolerance : 0.0;
  run.options.accelerate = request.control.accelerate;
  run.options.threads = request.threads;
  run.stop_at_tolerance = request.control.stop_at_tolerance;
  run.options.item_names = {""};
  run.options.item_names.insert(run.options.item_names.end(), run.file.item_names.begin(),
                                run.file.item_names.end());
  StructureOptions options = run.options;
  options.on_cycle = [&F](const StructureCycle& c) { say(F, structure_cycle_line(c)); };
  run.fit = fit_structure(S, run.file.design, options);
  for (const std::string& line : structure_report(S, run)) say(F, line);
  if (run.options.scores)
    for (const std::string& line : structure_score_lines(run, summarise_structure_scores(run)))
      say(F, line);
  F.OUT.close();
  write_structure_scores(S, run);
  write_results_file(results_name(F), structure_results_json(S, run));
  warn_about_structure_fit(F, run);
}

// The result files are named after the prior and before the model heading.
void analyse(RunState& S, RunFiles& F, const StructureRequest& request) {
  const EmControl& control = request.control;
  read_head(S, F);
  // A structure file beside the problem file turns the run into a fit of
  // that structure.
  if (std::error_code ignored;
      std::filesystem::exists(structure_file_name(request.base), ignored)) {
    analyse_structure(S, F, request);
    return;
  }
  // The scores of an earlier structure run of the same base describe
  // another fit than this one.
  std::error_code ignored;
  std::filesystem::remove(structure_scores_file_name(request.base), ignored);
  open_result_files(S, F);
  read_items_and_responses(S, F);
  F.DEF->close();
  const ItemPlaces places(S);
  RunResults results;
  results.control = control;
  estimate(S, places, F, results);
  results.chi = report(S, F);
  close_report_files(F);
  // The model as the last cycle left it, built once for every statistic.
  const FittedModel model(S, places);
  results.statistics = final_statistics(model);
  results.diagnosis = convergence_diagnosis(S, places, results);
  write_results(S, F, results);
  warn_about_fit(S, F, results);
}

void warn_about_structure_fit(RunFiles& F, const StructureRun& run) {
  if (!run.fit.converged) {
    warn(F, "not converged after " + std::to_string(run.fit.cycles) + " cycle" +
                (run.fit.cycles == 1 ? "" : "s") +
                (run.stop_at_tolerance ? "" : " (stop at convergence with --tolerance)"));
  }
  if (run.fit.standard_errors.empty() && !run.fit.no_errors_reason.empty())
    warn(F, "standard errors left out: " + run.fit.no_errors_reason);
}

// The program's fixed answer to a bare command, byte for byte: the tab in
// the first line belongs to it and is no slip.
void show_usage(fmt::Screen& screen) {
  screen.line("  Please supply the file name following the PELMORAN \tcommand.");
  screen.line("  Input file must have a DEF extension (eg. TEST.DEF       ).");
}

void show_help(fmt::Screen& screen) {
  for (const char* line :
       {"Usage: pelmoran [--tolerance T] [--accelerate] [--quiet] [--threads N] BASE",
        "Fits the item factor model that the problem file BASE.DEF describes and writes,",
        "beside it (BASE may name a folder; a name with blanks goes in quotes), BASE.OUT",
        "(the report), BASE.PRM (intercepts and slopes), BASE.ICC (curves), BASE.SCR",
        "(person scores, when asked for) and BASE.json (the results at full precision);",
        "quad (the quadrature grid) goes to the current folder. Words after BASE are",
        "ignored, with a warning on standard error.",
        "When BASE.structure.json (from pelmoran-prepare --model) stands beside BASE.DEF,",
        "the run fits that structure (correlated factors, second-order or two-tier)",
        "instead: BASE.OUT holds the echo of the problem file, the cycles, loadings,",
        "thresholds and factor correlations, BASE.json the results, and when scores",
        "are asked for BASE.structure-scores.csv (each record's EAP and posterior SD",
        "on every primary, a higher score for higher categories); no BASE.PRM,",
        "BASE.ICC, BASE.SCR or quad is written, and those of an earlier run go.",
        "  --tolerance T  stop at convergence: NIT becomes the most cycles, and the",
        "                 run ends one cycle after the first whose largest change is at",
        "                 most T (0.0001 is a good choice); the files are those of the",
        "                 same problem with NIT set to the cycles run",
        "  --accelerate   extrapolate between cycles (Anderson acceleration): the same",
        "                 estimates in a fraction of the cycles; the cycle lines say",
        "                 which cycles started from an extrapolated point, so the",
        "                 screen and BASE.OUT differ from those of a plain run",
        "  --quiet        no screen records; warnings and errors still go to",
        "                 standard error",
        "  --threads N    use at most N threads (also PELMORAN_THREADS), and no more",
        "                 than the CPUs the process may use; the files are the same",
        "                 bytes at any N",
        "  -h, --help     show this text",
        "  --version      show the version",
        "Companion programs: pelmoran-prepare (a problem file from a CSV file),",
        "pelmoran-check (what the program would take silently but is a mistake),",
        "pelmoran-simulate (a problem simulated from a known model), pelmoran-report",
        "(tables and a page from the results), pelmoran-compare (fits side by side),",
        "pelmoran-study (simulation studies, on every core or a Slurm cluster)."}) {
    screen.line(line);
  }
}

// A usage mistake in an option: one line on standard error, status 2.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest change at which the run may stop: a finite number, 0 or more.
double tolerance_value(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v) || v < 0.0) {
    throw OptionError("PELMORAN: --tolerance takes a number of 0 or more, not '" + printable(text) +
                      "'");
  }
  return v;
}

// Threads to use: a whole number of 1 or more, from `what`.
int thread_count(const std::string& text, const std::string& what) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < 1 || v > 4096) {
    throw OptionError("PELMORAN: " + what + " takes a whole number from 1 to 4096, not '" + text +
                      "'");
  }
  return static_cast<int>(v);
}

// What the command line asks for.
struct RunOptions {
  EmControl control;
  bool help = false, version = false, quiet = false;
  int threads = 0;   // 0: the threading library's default
  std::string base;  // the whole first argument, blanks at its ends removed
  bool has_base = false;
  std::vector<std::string> ignored;  // further words after the base name
};

// The value of an option that takes one: "--name value" or "--name=value".
bool option_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                  std::string& value) {
  const std::string& word = args[i];
  if (word == name) {
    if (i + 1 >= args.size()) throw OptionError("PELMORAN: " + name + " needs a value");
    value = args[++i];
    return true;
  }
  if (word.rfind(name + "=", 0) == 0) {
    value = word.substr(name.size() + 1);
    return true;
  }
  return false;
}

std::string without_end_blanks(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

RunOptions read_options(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  RunOptions o;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string word = without_end_blanks(args[i]);
    std::string value;
    if (option_value(args, i, "--tolerance", value)) {
      o.control.tolerance = tolerance_value(value);
      o.control.stop_at_tolerance = true;
    } else if (option_value(args, i, "--threads", value)) {
      o.threads = thread_count(value, "--threads");
    } else if (word == "-h" || word == "--help") {
      o.help = true;
    } else if (word == "--version") {
      o.version = true;
    } else if (word == "--accelerate") {
      o.control.accelerate = true;
    } else if (word == "--quiet") {
      o.quiet = true;
    } else if (word.size() > 1 && word[0] == '-') {
      throw OptionError("PELMORAN: unknown option '" + word + "' (pelmoran --help lists them)");
    } else if (word.empty()) {
      continue;  // an argument of blanks names nothing
    } else if (o.has_base) {
      o.ignored.push_back(word);  // the definition runs BASE and ignores what follows it
    } else if (word != args[i]) {
      // Dropping the blanks would open another problem file than the one
      // named; keeping a blank at its end is beyond the file name's field.
      throw OptionError("PELMORAN: the base name '" + printable(args[i]) +
                        "' begins or ends with a blank: give the name without them");
    } else {
      o.base = word;
      o.has_base = true;
    }
  }
  const char* asked_by = "--threads";
  if (o.threads == 0) {
    if (const char* env = std::getenv("PELMORAN_THREADS"); env != nullptr && *env != '\0') {
      o.threads = thread_count(env, "PELMORAN_THREADS");
      asked_by = "PELMORAN_THREADS";
    }
  }
  // Threads beyond the CPUs only wait for one another (and each takes its
  // stack); the files are the same bytes at any count.
  if (const int cpus = usable_cpus(); o.threads > cpus) {
    std::fprintf(stderr,
                 "PELMORAN: %s %d is more than the %d CPUs this process may use; using %d\n",
                 asked_by, o.threads, cpus, cpus);
    o.threads = cpus;
  }
  return o;
}

int run(const RunOptions& o, RunFiles& F, std::optional<BaseLock>& lock) {
  if (o.help) {
    show_help(F.screen);
    return 0;
  }
  if (o.version) {
    F.screen.line(std::string("pelmoran ") + kProgramVersion);
    return 0;
  }
  if (!o.has_base) {
    show_usage(F.screen);
    return 2;
  }
  F.screen.set_quiet(o.quiet);
  if (!o.ignored.empty()) {
    std::string words;
    for (const std::string& w : o.ignored)
      words += (words.empty() ? "'" : " '") + printable(w) + "'";
    warn(F, "ignored after the base name: " + words + " (a name with blanks goes in quotes)");
  }
  if (o.base.size() > kLongestBase) throw StopError("  FILE NAME TOO LONG");
  open_run(F, o.base, lock);
  RunState S;
  analyse(S, F, {o.base, o.control, o.threads > 0 ? o.threads : usable_cpus()});
  return 0;
}

// Closes what is still open, keeping what was written; a failure here can
// no longer be reported better than the error that caused the stop.
void close_quietly(RunFiles& F) {
  for (fmt::OutFile* f : {&F.OUT, &F.SCR, &F.ICC, &F.PRM}) {
    try {
      if (f->is_open()) f->close();
    } catch (const IoError&) {
    }
  }
}

// A line on standard error, after everything the screen holds; the exit
// status of an input/output error or a problem too large for the machine.
int error_line(RunFiles& F, const char* text) {
  F.screen.flush();
  std::fprintf(stderr, "%s\n", text);
  return 2;
}

constexpr const char* kNoMemory = "PELMORAN: not enough memory for a problem of this size";

// A validation stop also goes to standard error, for those who read only
// that: "PELMORAN: BASE.DEF: message" once the problem file is named.
void stop_on_standard_error(RunFiles& F, const std::string& message) {
  F.screen.flush();
  const std::string def = trimmed(F.FNAME[1]);
  const std::string where = def.empty() ? "" : def + ": ";
  std::fprintf(stderr, "PELMORAN: %s%s\n", where.c_str(), without_end_blanks(message).c_str());
}

}  // namespace

std::optional<std::string> base_name_fault(std::string_view base) {
  if (base.empty()) return "is empty";
  if (base.front() == ' ' || base.back() == ' ')
    return "begins or ends with a blank, which the program refuses";
  if (base.size() > 1 && base.front() == '-')
    return "begins with -, which the program takes for an option";
  if (base.size() > kLongestBase) {
    return "is longer than " + std::to_string(kLongestBase) +
           " characters: the program stops with FILE NAME TOO LONG";
  }
  return std::nullopt;
}

int run_program(int argc, char** argv) {
  std::optional<BaseLock> lock;  // released after the files are closed
  RunFiles F;
  int status = 0;
  try {
    const RunOptions options = read_options(argc, argv);
    std::optional<tbb::global_control> threads;
    if (options.threads > 0)
      threads.emplace(tbb::global_control::max_allowed_parallelism,
                      static_cast<std::size_t>(options.threads));
    status = run(options, F, lock);
  } catch (const OptionError& e) {
    status = error_line(F, e.what());
  } catch (const StopError& e) {
    F.screen.line(e.what());
    stop_on_standard_error(F, e.what());
    status = 1;
  } catch (const SingularStop&) {
    status = 1;
  } catch (const IoError& e) {
    status = error_line(F, e.what());
  } catch (const MemoryError& e) {
    status = error_line(F, ("PELMORAN: " + std::string(e.what())).c_str());
  } catch (const std::length_error&) {  // a size beyond what a container holds
    status = error_line(F, kNoMemory);
  } catch (const std::bad_alloc&) {
    status = error_line(F, kNoMemory);
  }
  close_quietly(F);
  if (!standard_output_kept() && status != 2) {
    status = error_line(F, "PELMORAN: standard output: write failed");
  }
  return status;
}

}  // namespace pelmoran
