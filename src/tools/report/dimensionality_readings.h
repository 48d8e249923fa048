// The conventional readings of the bi-factor indices, in a short phrase,
// shared by the page and the dimensionality table so that both say the
// same. They are rules of thumb from the literature, not tests: the page
// says whose they are.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

// A cut-off of an index and what either side of it says; a value at the
// cut belongs to `above` unless the convention asks for more than it.
struct Convention {
  double cut;
  bool strictly_above;
  const char* above;
  const char* below;
};

// ECV, PUC and omega-H together above these: the total score is
// essentially unidimensional (Rodriguez, Reise and Haviland 2016; Reise,
// Scheines, Widaman and Haviland 2013).
extern const Convention kEcv, kPuc, kOmegaH;
// Omega and omega-S at least .80: a reliable score.
extern const Convention kOmega, kOmegaS;
// H at least .80: a well-defined latent variable (Hancock and Mueller 2001).
extern const Convention kH;
// Factor determinacy at least .90: scores usable as estimates (Gorsuch 1983).
extern const Convention kDeterminacy;
// Omega-HS below .50: little reliable specific variance beyond the
// general factor.
extern const Convention kOmegaHS;
// A subset's ECV within above .50: its items share more with one another
// than with the general factor.
extern const Convention kEcvWithin;
// IECV at least .80: the item mostly measures the general factor.
extern const Convention kIecv;

// The side of the cut the value is on, and whether its 95% interval
// reaches the other side; empty without a value.
std::string index_reading(const Convention& c, const IndexValue& x);

// One index as the page and the table list it.
struct IndexRow {
  const char* key;   // its name in the table: "ecv", "omega_h", ...
  const char* name;  // and on the page: "ECV", "omega-H", ...
  IndexValue value;
  const Convention* convention;  // none for a share with no cut-off
  bool estimated = true;         // false for a count of the design, which has no error
};

// The reading of the row's index; an index without a convention says so.
std::string row_reading(const IndexRow& row);

// The indices of the primary dimension and the total score of the latent
// responses; without a specific slope, only those that need none.
std::vector<IndexRow> primary_rows(const Dimensionality& d);
// The omegas of the summed score; omega-H only with a specific slope.
std::vector<IndexRow> summed_score_rows(const Dimensionality& d);
std::vector<IndexRow> subset_rows(const SubsetIndices& s);
IndexRow item_row(const IndexValue& iecv);

// Whether ECV, PUC and omega-H all pass their cut-offs; unknown while any
// of them is missing.
std::optional<bool> essentially_unidimensional(const Dimensionality& d);

}  // namespace pelmoran::report_tool
