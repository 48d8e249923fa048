#include "tools/simulate/command_line.h"

#include <CLI/CLI.hpp>

namespace pelmoran::tools {

SimulateCommandLine::SimulateCommandLine(CLI::App& app)
    : primary_{o_.primary_low, o_.primary_high}, specific_{o_.specific_low, o_.specific_high} {
  app.description(
      "Simulates answers from a known bi-factor or unidimensional, graded or rating-scale "
      "normal-ogive model and writes BASE.DEF, ready for `pelmoran BASE`, and the true "
      "loadings and thresholds in BASE.true.tsv. With --model correlated each subset is a "
      "primary factor; with --model two-tier --primaries K primaries stand over consecutive "
      "blocks of the subsets, which are specific factors; either is graded, the primaries "
      "correlated as --correlation says, and BASE.structure.json beside BASE.DEF makes "
      "`pelmoran BASE` fit it (BASE.true.tsv then gives a loading per dimension and, after an "
      "empty line, the correlations). The same seed gives the same files, byte for "
      "byte, on every machine. Without model options: 12 items in 3 subsets of 4, 4 "
      "categories, 1000 respondents, graded.");
  app.add_option("-o,--output", base_, "write BASE.DEF and BASE.true.tsv")
      ->required()
      ->option_text("BASE");
  app.add_option("--seed", seed_, "seed of the random numbers, 0..18446744073709551615")
      ->capture_default_str();
  model_seed_option_ = app.add_option(
      "--model-seed", model_seed_,
      "seed of the generating parameters alone (default: --seed), to draw new respondents "
      "from the same model");
  app.add_option("--items", o_.items, "number of items")->capture_default_str();
  app.add_option("--subsets", o_.subsets, "specific subsets of consecutive items (at least 1)")
      ->capture_default_str();
  app.add_option("--primary-only", o_.primary_only, "items at the end in no subset")
      ->capture_default_str();
  app.add_option("--categories", o_.categories, "number of categories")->capture_default_str();
  app.add_option("--min-categories", o_.min_categories,
                 "fewest categories: the items' counts cycle from --categories down to this");
  app.add_option("--records", o_.records, "number of respondents")->capture_default_str();
  app.add_option("--cycles", o_.cycles, "EM cycles the problem asks for")->capture_default_str();
  app.add_flag("--unidimensional", o_.unidimensional,
               "no specific loadings; the subsets are still declared");
  app.add_flag("--rating-scale", o_.rating, "the rating-scale model (equal category counts)");
  app.add_flag("--scores,!--no-scores", o_.scores, "ask for person scores (default on)");
  app.add_flag("--from-zero", o_.zero_based, "write categories from 0 (a missing answer as -1)");
  app.add_flag(
      "--exclude-unlisted", o_.exclude_unlisted,
      "the program leaves out the items in no subset instead of keeping them on the primary "
      "dimension");
  app.add_option("--missing", o_.missing, "probability that an answer is missing")
      ->capture_default_str();
  app.add_option(
         "--weights", weights_,
         "none; pattern: identical patterns merged with their count as the weight; random: a "
         "weight from 0.50..2.00 on every record")
      ->check(CLI::IsMember({"none", "pattern", "random"}))
      ->capture_default_str();
  app.add_option(
         "--prior", o_.prior,
         "slope prior in the loading metric: MEAN SD, or PRIMARY_MEAN SPECIFIC_MEAN PRIMARY_SD "
         "SPECIFIC_SD")
      ->expected(2, 4)
      ->option_text("M [M] S [S]");
  app.add_option("--primary-loadings", primary_, "range LOW HIGH of the primary loadings")
      ->expected(2)
      ->capture_default_str();
  app.add_option("--specific-loadings", specific_, "range LOW HIGH of the specific loadings")
      ->expected(2)
      ->capture_default_str();
  app.add_option("--model", model_, "bifactor (what BASE.DEF says), correlated or two-tier")
      ->check(CLI::IsMember({"bifactor", "correlated", "two-tier"}))
      ->capture_default_str();
  app.add_option("--primaries", o_.primaries,
                 "two-tier: primaries over consecutive blocks of subsets, the larger first");
  app.add_option("--correlation", o_.correlations,
                 "correlation of the primaries: one for every pair, or r12 r13 ... r23 ...")
      ->expected(1, -1)
      ->option_text("R [R...]");
  app.add_option("--title", o_.title1, "first title line (60 characters at most)");
  app.add_option("--title2", o_.title2, "second title line (60 characters at most)");
}

SimulationRequest SimulateCommandLine::request() const {
  SimulationRequest r{o_, base_};
  SimulationOptions& o = r.options;
  o.primary_low = primary_[0];
  o.primary_high = primary_[1];
  o.specific_low = specific_[0];
  o.specific_high = specific_[1];
  o.seed = parse_seed(seed_, "--seed");
  if (model_seed_option_->count() > 0) o.model_seed = parse_seed(model_seed_, "--model-seed");
  o.structure = model_ == "correlated" ? Structure::Correlated
                : model_ == "two-tier" ? Structure::TwoTier
                                       : Structure::BiFactor;
  if (o.structure != Structure::BiFactor && o.correlations.empty()) o.correlations = {0.0};
  o.weights = weights_ == "pattern"  ? Weights::Pattern
              : weights_ == "random" ? Weights::Random
                                     : Weights::None;
  std::string& base = r.base;
  if (base.size() > 4 && CLI::detail::to_lower(base.substr(base.size() - 4)) == ".def")
    base.resize(base.size() - 4);
  return r;
}

}  // namespace pelmoran::tools
