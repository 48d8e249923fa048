/*
 * Keeps each run-file layout as a function-local static, which is compiled on the first call and
 * shared by every later caller.
 */
#include "format/run_file_formats.h"

namespace pelmoran::fmt {

const NumberedRows& score_rows() {
  static const NumberedRows rows("(I4,30F8.3)");
  return rows;
}

const NumberedRows& parameter_rows() {
  static const NumberedRows rows("(I4,40F7.3)");
  return rows;
}

const Format& graph_curve_title() {
  static const Format f = Format::compile("('Item Characteristic Curve for Item - ',I3)");
  return f;
}

const Format& graph_point() {
  static const Format f = Format::compile("(2F10.4)");
  return f;
}

}  // namespace pelmoran::fmt
