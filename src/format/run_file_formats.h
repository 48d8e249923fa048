// The record layouts of the run files that other programs read back: the
// score file, the parameter file and the graph file. The program writes
// them and pelmoran-report reads them under these same layouts, so the two
// cannot drift apart.
#pragma once

#include "format/format.h"
#include "format/rows.h"

namespace pelmoran::fmt {

// Per record of the data: the scores of the dimensions, then a second row
// of their posterior standard deviations; in the unidimensional model one
// row of score and standard deviation. Numbered by the record; 30 values
// to a line.
const NumberedRows& score_rows();

// Per item: the intercepts, and after them the slopes, numbered by the
// item; 40 values to a line. The threshold and loading tables of the
// output share it.
const NumberedRows& parameter_rows();

// The graph file: each curve's title, then one record per point, the node
// and the curve's value there.
const Format& graph_curve_title();
const Format& graph_point();

}  // namespace pelmoran::fmt
