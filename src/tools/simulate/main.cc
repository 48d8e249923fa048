// pelmoran-simulate: a ready-to-run problem file from a known model.
#include <CLI/CLI.hpp>
#include <iostream>

#include "base/files.h"
#include "tools/common/tool.h"
#include "tools/simulate/simulate.h"

int main(int argc, char** argv) {
  using namespace pelmoran::tools;
  CLI::App app{
      "Simulates answers from a known bi-factor or unidimensional, graded or rating-scale "
      "normal-ogive model and writes BASE.DEF, ready for `pelmoran BASE`, and the true "
      "loadings and thresholds in BASE.true.tsv. The same seed gives the same files, byte for "
      "byte, on every machine. Without model options: 12 items in 3 subsets of 4, 4 "
      "categories, 1000 respondents, graded.",
      "pelmoran-simulate"};
  SimulationOptions o;
  std::string base;
  std::vector<double> primary{o.primary_low, o.primary_high},
      specific{o.specific_low, o.specific_high};
  std::string weights = "none";
  // Read as text: the option parser would wrap -1 or saturate 2^64 silently.
  std::string seed = "1", model_seed;
  app.add_option("-o,--output", base, "write BASE.DEF and BASE.true.tsv")
      ->required()
      ->option_text("BASE");
  app.add_option("--seed", seed, "seed of the random numbers, 0..18446744073709551615")
      ->capture_default_str();
  const CLI::Option* model_seed_option = app.add_option(
      "--model-seed", model_seed,
      "seed of the generating parameters alone (default: --seed), to draw new respondents "
      "from the same model");
  app.add_option("--items", o.items, "number of items")->capture_default_str();
  app.add_option("--subsets", o.subsets, "specific subsets of consecutive items (at least 1)")
      ->capture_default_str();
  app.add_option("--primary-only", o.primary_only, "items at the end in no subset")
      ->capture_default_str();
  app.add_option("--categories", o.categories, "number of categories")->capture_default_str();
  app.add_option("--min-categories", o.min_categories,
                 "fewest categories: the items' counts cycle from --categories down to this");
  app.add_option("--records", o.records, "number of respondents")->capture_default_str();
  app.add_option("--cycles", o.cycles, "EM cycles the problem asks for")->capture_default_str();
  app.add_flag("--unidimensional", o.unidimensional,
               "no specific loadings; the subsets are still declared");
  app.add_flag("--rating-scale", o.rating, "the rating-scale model (equal category counts)");
  app.add_flag("--scores,!--no-scores", o.scores, "ask for person scores (default on)");
  app.add_flag("--from-zero", o.zero_based, "write categories from 0 (a missing answer as -1)");
  app.add_flag(
      "--exclude-unlisted", o.exclude_unlisted,
      "the program leaves out the items in no subset instead of keeping them on the primary "
      "dimension");
  app.add_option("--missing", o.missing, "probability that an answer is missing")
      ->capture_default_str();
  app.add_option(
         "--weights", weights,
         "none; pattern: identical patterns merged with their count as the weight; random: a "
         "weight from 0.50..2.00 on every record")
      ->check(CLI::IsMember({"none", "pattern", "random"}))
      ->capture_default_str();
  app.add_option(
         "--prior", o.prior,
         "slope prior in the loading metric: MEAN SD, or PRIMARY_MEAN SPECIFIC_MEAN PRIMARY_SD "
         "SPECIFIC_SD")
      ->expected(2, 4)
      ->option_text("M [M] S [S]");
  app.add_option("--primary-loadings", primary, "range LOW HIGH of the primary loadings")
      ->expected(2)
      ->capture_default_str();
  app.add_option("--specific-loadings", specific, "range LOW HIGH of the specific loadings")
      ->expected(2)
      ->capture_default_str();
  app.add_option("--title", o.title1, "first title line (60 characters at most)");
  app.add_option("--title2", o.title2, "second title line (60 characters at most)");

  app.footer(help_footer(
      "Files go where -o BASE says: BASE.DEF and BASE.true.tsv, beside BASE (BASE may name a "
      "folder), each whole or not at all."));
  return run_tool(app, argc, argv, [&] {
    o.primary_low = primary[0];
    o.primary_high = primary[1];
    o.specific_low = specific[0];
    o.specific_high = specific[1];
    o.seed = parse_seed(seed, "--seed");
    if (model_seed_option->count() > 0) o.model_seed = parse_seed(model_seed, "--model-seed");
    o.weights = weights == "pattern"  ? Weights::Pattern
                : weights == "random" ? Weights::Random
                                      : Weights::None;
    if (base.size() > 4 && CLI::detail::to_lower(base.substr(base.size() - 4)) == ".def") {
      base.resize(base.size() - 4);
    }
    check_output_base(base);
    const pelmoran::BaseLock lock(base);
    const TrueModel model = make_true_model(o);
    const pelmoran::ProblemFile problem = simulate_problem(o, model);
    write_files(
        {{base + ".true.tsv", true_parameters_tsv(model)}, {base + ".DEF", problem_text(problem)}});
    std::cout << printable_lines(
        "pelmoran-simulate: wrote " + base + ".DEF (" + std::to_string(problem.items()) +
        " items, " + std::to_string(problem.records()) + " records) and " + base + ".true.tsv\n");
    return 0;
  });
}
