// BASE.structure.json as the run reads it: what it makes of a file, and a
// line naming the file, the field and the value for each kind of fault.
#include "report/structure_file.h"

#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"

namespace pelmoran {
namespace {

// Two primaries over items 1-3 and 4-5, item 5 cross-loading on P1, and
// one specific over items 2 and 4.
const char* const kTwoTier = R"({"format": "pelmoran-structure", "format_version": 1,
  "model": "two-tier",
  "primaries": [{"name": "P1", "items": [1, 2, 3], "item_names": ["x", "y", "z"]},
                {"name": "P2", "items": [4, 5]}],
  "specifics": [{"name": "S", "items": [2, 4]}],
  "cross_loadings": [{"item": 5, "primary": "P1"}],
  "proportional": false})";

TEST(StructureFile, ReadsWhatEachItemLoadsOn) {
  // The two-tier file is read against a problem of 5 items. Each per-item table is checked, then
  // the structure is written out with structure_file_json, and the text is read back.
  const StructureFile f = read_structure_file("t.structure.json", kTwoTier, 5);
  EXPECT_EQ(f.design.model, StructureModel::two_tier);
  EXPECT_EQ(f.design.primary_names, (std::vector<std::string>{"P1", "P2"}));
  // loads_on, specific and own_primary are indexed by item number and keep an unused slot 0, so
  // they hold 6 entries for 5 items. Item 5 lists P2 as its own primary and P1 through the
  // cross-loading, and it comes out as {1, 2} in primary order.
  EXPECT_EQ(f.design.loads_on, (std::vector<std::vector<int>>{{}, {1}, {1}, {1}, {2}, {1, 2}}));
  // Items 2 and 4 stand in S, the only specific, so they hold 1. Every other item holds 0 for no
  // specific.
  EXPECT_EQ(f.design.specific, (std::vector<int>{0, 0, 1, 0, 1, 0}));
  // own_primary keeps only the primary whose list names the item, so item 5 holds 2 here although
  // loads_on gives it both primaries.
  EXPECT_EQ(f.own_primary, (std::vector<int>{0, 1, 1, 1, 2, 2}));
  // item_names is indexed from 0, one entry per item. P1's item_names fill items 1-3 in order, and
  // P2 gives none, so items 4 and 5 stay empty.
  EXPECT_EQ(f.item_names, (std::vector<std::string>{"x", "y", "z", "", ""}));
  // Written out and read again, it is the same structure.
  const StructureFile back =
      read_structure_file("t.structure.json", structure_file_json(f).dump(), 5);
  // The round trip keeps what each item loads on, not merely the text of the names.
  EXPECT_EQ(back.design.loads_on, f.design.loads_on);
  EXPECT_EQ(back.design.specific, f.design.specific);
  EXPECT_EQ(back.own_primary, f.own_primary);
}

// Each case replaces one piece of kTwoTier.
TEST(StructureFile, FaultsNameTheFileTheFieldAndTheValue) {
  // Each case gives a label, a piece of kTwoTier to replace, its replacement, the item count the
  // problem file is said to hold, and the exact detail expected.
  const struct {
    const char* what;
    const char* from;
    const char* to;
    // The "fewer items in the problem file" case replaces "x" with itself. Only this count drops
    // to 4, which puts item 5 out of range.
    int items;
    // nullptr for text that is not JSON: that detail comes from the JSON reader, so only the file
    // name and the single-line form are checked.
    const char* message;
  } cases[] = {
      {"not JSON", "\"proportional\": false}", "\"proportional\": false", 5, nullptr},
      {"another format", "pelmoran-structure", "pelmoran-results", 5,
       "field 'format' is \"pelmoran-results\", not \"pelmoran-structure\""},
      {"a later version", "\"format_version\": 1", "\"format_version\": 2", 5,
       "field 'format_version' is 2; this program reads version 1"},
      {"an unknown model", "\"two-tier\"", "\"oblique\"", 5,
       "field 'model' is \"oblique\", not \"correlated\", \"second-order\" or \"two-tier\""},
      {"an item beyond the problem's", "[4, 5]", "[4, 6]", 5,
       "field 'primaries[1].items[1]' holds 6, not an item number from 1 to 5 (the problem file "
       "has 5 items)"},
      {"fewer items in the problem file", "\"x\"", "\"x\"", 4,
       "field 'primaries[1].items[1]' holds 5, not an item number from 1 to 4 (the problem file "
       "has 4 items)"},
      {"an item number that is text", "[4, 5]", "[4, \"5\"]", 5,
       "field 'primaries[1].items[1]' holds \"5\", not an item number from 1 to 5 (the problem "
       "file has 5 items)"},
      {"an item in two primaries", "[4, 5]", "[4, 5, 1]", 5,
       "field 'primaries[1].items[2]' holds item 1, which is in primary \"P1\" already (an item "
       "stands in one primary at most)"},
      {"an item in no primary", "[4, 5]", "[4]", 5,
       "field 'primaries' leaves item 5 out (every item stands in one primary)"},
      {"an item in two specifics", "\"items\": [2, 4]}]",
       "\"items\": [2, 4]}, {\"name\": \"T\", \"items\": [2]}]", 5,
       "field 'specifics[1].items[0]' holds item 2, which is in specific \"S\" already (an item "
       "stands in one specific at most)"},
      {"a name given twice", "\"name\": \"S\"", "\"name\": \"P2\"", 5,
       "field 'specifics[0].name' is \"P2\", a name given twice"},
      {"a cross-loading on the item's own primary", "\"primary\": \"P1\"", "\"primary\": \"P2\"", 5,
       "field 'cross_loadings[0].primary' is \"P2\", item 5's own primary"},
      {"a cross-loading on no primary", "\"primary\": \"P1\"", "\"primary\": \"S\"", 5,
       "field 'cross_loadings[0].primary' is \"S\", which names no primary"},
      {"proportional slopes outside the second-order model", "\"proportional\": false",
       "\"proportional\": true", 5,
       "field 'proportional' is true, but only the second-order model has proportional slopes"},
      {"a missing field", "\"proportional\": false}", "\"extra\": 0}", 5,
       "field 'proportional' is missing"},
      {"a correlated model with specifics", "\"two-tier\"", "\"correlated\"", 5,
       "field 'specifics' is not empty, and the correlated model has none"},
  };
  for (const auto& c : cases) {
    std::string text = kTwoTier;
    // Only the first match is replaced, so each `from` must occur in kTwoTier. "[4, 5]", for
    // instance, occurs once, as P2's items, and the "not JSON" case drops the closing brace.
    text.replace(text.find(c.from), std::string(c.from).size(), c.to);
    try {
      read_structure_file("t.structure.json", text, c.items);
      // Reaching this line means the faulty text was accepted, which fails the case.
      ADD_FAILURE() << c.what << ": read";
    } catch (const IoError& e) {
      // The file name is held apart from the detail, and the detail names the field and the value.
      EXPECT_EQ(e.file(), "t.structure.json") << c.what;
      if (c.message) {
        EXPECT_EQ(e.detail(), c.message) << c.what;
      }
      // The whole message, file name included, must fit on one line.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << c.what;
    }
  }
}

// A second-order structure has one primary over every item. With three specifics it reads; with
// two it is refused.
TEST(StructureFile, SecondOrderNeedsThreeSpecificsAndProportionalSlopes) {
  const std::string three = R"({"format": "pelmoran-structure", "format_version": 1,
    "model": "second-order",
    "primaries": [{"name": "second-order", "items": [1, 2, 3, 4, 5, 6]}],
    "specifics": [{"name": "A", "items": [1, 2]}, {"name": "B", "items": [3, 4]},
                  {"name": "C", "items": [5, 6]}],
    "cross_loadings": [], "proportional": true})";
  const StructureFile f = read_structure_file("s.structure.json", three, 6);
  EXPECT_TRUE(f.design.proportional);
  // Specifics A, B and C are numbered 1-3 in file order, so items 1-2, 3-4 and 5-6 hold those
  // numbers after the empty slot 0.
  EXPECT_EQ(f.design.specific, (std::vector<int>{0, 1, 1, 2, 2, 3, 3}));
  const std::string two = R"({"format": "pelmoran-structure", "format_version": 1,
    "model": "second-order",
    "primaries": [{"name": "second-order", "items": [1, 2, 3, 4]}],
    "specifics": [{"name": "A", "items": [1, 2]}, {"name": "B", "items": [3, 4]}],
    "cross_loadings": [], "proportional": true})";
  try {
    read_structure_file("s.structure.json", two, 4);
    ADD_FAILURE() << "two specifics read";
  } catch (const IoError& e) {
    // proportional is true, as the second-order model requires, so only the count of two specifics
    // can cause this refusal.
    EXPECT_EQ(e.detail(),
              "field 'specifics' holds fewer than 3 dimensions (with 2 the second-order loadings "
              "are not identified)");
  }
}

}  // namespace
}  // namespace pelmoran
