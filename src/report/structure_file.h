// BASE.structure.json: which structure beyond the bi-factor model a run
// fits, written by pelmoran-prepare beside BASE.DEF and read by the run.
// Its presence beside BASE.DEF is what turns a run into a structure run;
// docs/structure-json.md describes every field.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/structure_design.h"

namespace pelmoran {

inline constexpr const char* kStructureFormat = "pelmoran-structure";
inline constexpr int kStructureFormatVersion = 1;

struct StructureFile {
  StructureDesign design;
  // The preparer's name of item J at J-1 (empty names when the file gives
  // none).
  std::vector<std::string> item_names;
  // Item J's own primary (1..P) at J, 0 at index 0: of an item with two,
  // the one that is not its cross-loading.
  std::vector<int> own_primary;
};

// The file's name beside the problem file of `base`.
std::string structure_file_name(const std::string& base);

// The file's contents.
nlohmann::ordered_json structure_file_json(const StructureFile& f);

// Reads the text of `file` for a problem of `items` items. Throws IoError
// naming the file, the field and the value at fault: not JSON, another
// format or version, an unknown model, an item number outside 1..items,
// an item in no primary, in two primaries or in two specifics, a
// cross-loading on its own primary, names repeated, or dimensions the
// model does not have.
StructureFile read_structure_file(const std::string& file, const std::string& text, int items);

}  // namespace pelmoran
