#include "driver/driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "base/version.h"
#include "run/run_files.h"
#include "run/run_state.h"
#include "estimation/em.h"
#include "estimation/final_statistics.h"
#include "estimation/item_places.h"
#include "estimation/scoring.h"
#include "estimation/start.h"
#include "input/read_input.h"
#include "input/quadrature.h"
#include "report/fit.h"
#include "report/graph.h"
#include "report/parameters.h"
#include "report/results_json.h"
#include "report/score_summary.h"

namespace pelmoran {

namespace {

constexpr std::size_t kTailLength = 144;
constexpr std::size_t kNameLength = 48;
constexpr std::size_t kLongestBase = 43;

// The command tail as one line, leading blanks removed, at most 144 columns.
std::string command_tail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  const std::size_t first = tail.find_first_not_of(' ');
  tail = first == std::string::npos ? std::string() : tail.substr(first);
  if (tail.size() > kTailLength) tail.resize(kTailLength);
  return tail;
}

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

// Names, the banner, the problem file and the output file.
void open_run(RunFiles& F, const std::string& base) {
  set_file_names(F, base);
  banner(F.screen, F);
  fmt::write_list(F.screen, {});
  F.DEF.emplace(trimmed(F.FNAME[1]));
  F.OUT.open(trimmed(F.FNAME[2]));
  // The results file of an earlier run goes with its output file, so that
  // BASE.json never describes another run than BASE.OUT.
  std::remove(results_name(F).c_str());
  std::remove((results_name(F) + ".tmp").c_str());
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
  run_em(S, places, F, &results.iterations, results.control);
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
}

// Beside the specified files, after them: the results at full precision.
void write_results(const RunState& S, const RunFiles& F, RunResults& results) {
  const std::string json_name = results_name(F);
  results.base = json_name.substr(0, json_name.size() - 5);
  write_results_file(json_name, results_json(S, results));
}

// The result files are named after the prior and before the model heading.
void analyse(RunState& S, RunFiles& F, const EmControl& control) {
  read_head(S, F);
  open_result_files(S, F);
  read_items_and_responses(S, F);
  F.DEF->close();
  const ItemPlaces places(S);
  RunResults results;
  results.control = control;
  estimate(S, places, F, results);
  results.chi = report(S, F);
  close_report_files(F);
  results.statistics = final_statistics(S, places);
  write_results(S, F, results);
  warn_about_fit(S, F, results);
}

void show_usage(fmt::Screen& screen) {
  screen.line("  Please supply the file name following the PELMORAN \tcommand.");
  screen.line("  Input file must have a DEF extension (eg. TEST.DEF       ).");
}

void show_help(fmt::Screen& screen) {
  for (const char* line :
       {"Usage: pelmoran [--tolerance T] BASE",
        "Fits the item factor model that the problem file BASE.DEF describes and writes",
        "BASE.OUT (the report), BASE.PRM (intercepts and slopes), BASE.ICC (curves),",
        "BASE.SCR (person scores, when asked for), BASE.json (the results at full",
        "precision) and quad (the quadrature grid) in the current folder.",
        "  --tolerance T  stop at convergence: NIT becomes the most cycles, and the",
        "                 run ends one cycle after the first whose largest change is at",
        "                 most T (0.0001 is a good choice); the files are those of the",
        "                 same problem with NIT set to the cycles run",
        "  --help         show this text", "  --version      show the version",
        "Companion programs: pelmoran-prepare (a problem file from a CSV file),",
        "pelmoran-check (what the program would take silently but is a mistake),",
        "pelmoran-simulate (a problem simulated from a known model)."}) {
    screen.line(line);
  }
}

// A base name never begins with "--": such a word asks for the help or
// the version, or is not understood.
int answer_option(const std::string& word, fmt::Screen& screen) {
  if (word == "--help") {
    show_help(screen);
    return 0;
  }
  if (word == "--version") {
    screen.line(std::string("pelmoran ") + kProgramVersion);
    return 0;
  }
  show_usage(screen);
  return 2;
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
    throw OptionError("PELMORAN: --tolerance takes a number of 0 or more, not '" + text + "'");
  }
  return v;
}

// Takes the options the run itself uses out of the arguments, leaving the
// base name and the words that ask for help or the version.
EmControl take_run_options(std::vector<char*>& args) {
  EmControl control;
  for (std::size_t i = 1; i < args.size();) {
    const std::string word = args[i];
    std::size_t used = 0;
    if (word == "--tolerance") {
      if (i + 1 >= args.size()) throw OptionError("PELMORAN: --tolerance needs a value");
      control.tolerance = tolerance_value(args[i + 1]);
      used = 2;
    } else if (word.rfind("--tolerance=", 0) == 0) {
      control.tolerance = tolerance_value(word.substr(12));
      used = 1;
    }
    if (used == 0) {
      ++i;
      continue;
    }
    control.stop_at_tolerance = true;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + used));
  }
  return control;
}

int run(int argc, char** argv, RunFiles& F) {
  std::vector<char*> args(argv, argv + argc);
  const EmControl control = take_run_options(args);
  const std::string tail = command_tail(static_cast<int>(args.size()), args.data());
  if (tail.empty()) {
    show_usage(F.screen);
    return 2;
  }
  const std::string base = tail.substr(0, tail.find(' '));
  if (base.rfind("--", 0) == 0) return answer_option(base, F.screen);
  if (base.size() > kLongestBase) throw StopError("  FILE NAME TOO LONG");
  open_run(F, base);
  RunState S;
  analyse(S, F, control);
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

}  // namespace

int run_program(int argc, char** argv) {
  RunFiles F;
  int status = 0;
  try {
    status = run(argc, argv, F);
  } catch (const OptionError& e) {
    status = error_line(F, e.what());
  } catch (const StopError& e) {
    F.screen.line(e.what());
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
  F.screen.flush();
  return status;
}

}  // namespace pelmoran
