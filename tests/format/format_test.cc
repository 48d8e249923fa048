/*
 * Tests Format::compile and the data-kind queries on a compiled format. shape writes the
 * descriptor list back as text, so each compile case compares one string. Other tests check group
 * links and the reversion point by descriptor index, and check that each error message names its
 * fault with a column counted from 1. The data_kinds tests follow repeats, nested groups and
 * reversion, including groups that hold no data descriptor at all.
 */
#include "format/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/throws.h"

namespace pelmoran::fmt {
namespace {

using test::thrown;

// A compiled format written back as its descriptors, one per item:
// "5X I1*20 F4.1" (repeat counts after "*", groups as "2(" and ")").
std::string shape(const Format& f) {
  // Only data and slash descriptors show a repeat, and only when it differs from 1. Counts of X, T
  // and P are part of describe's text. A group opening always shows its repeat, so an unrepeated
  // group prints as "1(".
  std::string s;
  for (const Descriptor& d : f.descriptors()) {
    if (!s.empty()) s += ' ';
    if (d.kind == Kind::GroupOpen) {
      s.append(std::to_string(d.repeat)).append("(");
    } else if (d.kind == Kind::GroupClose) {
      s += ")";
    } else {
      s += describe(d);
      if ((is_data(d.kind) || d.kind == Kind::Slash) && d.repeat != 1) {
        s.append("*").append(std::to_string(d.repeat));
      }
    }
  }
  return s;
}

std::string shape(const char* text) { return shape(Format::compile(text)); }

TEST(FormatCompile, DescriptorsWithCountsWidthsAndDecimals) {
  EXPECT_EQ(shape("(5X,20I1,F4.1)"), "5X I1*20 F4.1");
  EXPECT_EQ(shape("(I4,40F7.3)"), "I4 F7.3*40");
  EXPECT_EQ(shape("(I5.3,E12.4E3,EN10.2,ES9.1,D25.15,G25.15E3)"),
            "I5.3 E12.4E3 EN10.2 ES9.1 D25.15 G25.15E3");
  EXPECT_EQ(shape("(L2,A,A60,3O4,Z8,B16,Q)"), "L2 A A60 O4*3 Z8 B16 Q");
  // A bare X becomes 1X, 3PF5.0 compiles to two descriptors, and 3/ is one slash descriptor with
  // repeat 3.
  EXPECT_EQ(shape("(T10,TL3,TR2,X,127X,-2P,3PF5.0,BN,BZ,S,SP,SS,/,3/,:,$,\\)"),
            "T10 TL3 TR2 1X 127X -2P 3P F5.0 BN BZ S SP SS / /*3 : $ \\");
  // 32767 repeats, width 255 and 254 decimals are accepted. The error cases reject width 256 and
  // repeat 40000.
  EXPECT_EQ(shape("(32767I1,F255.254)"), "I1*32767 F255.254");
}

TEST(FormatCompile, BlanksAndLetterCaseDoNotMatter) {
  EXPECT_EQ(shape("  ( 5 x , 2 0 i 1 , f 4 . 1 )"), "5X I1*20 F4.1");
  EXPECT_EQ(shape("(t5,tl1,tr1,bn,bz,sp,ss,e9.2e2,en9.2,es9.2)"),
            "T5 TL1 TR1 BN BZ SP SS E9.2E2 EN9.2 ES9.2");
  EXPECT_EQ(shape("(I2)  this text is ignored ((("), "I2");
  EXPECT_EQ(shape("(5X20I1)"), "5X I1*20");  // no comma needed after a control item
}

TEST(FormatCompile, StringsKeepTheirTextExactly) {
  // A doubled quote stands for one quote of the same kind. 3H takes exactly the next three
  // characters, blanks included, so the text is " a ".
  const Format f = Format::compile("('it''s',\"say \"\"hi\"\"\",3H a ,'a\"b',\" \")");
  std::vector<std::string> texts;
  for (const Descriptor& d : f.descriptors()) {
    ASSERT_EQ(d.kind, Kind::Text);
    texts.push_back(d.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"it's", "say \"hi\"", " a ", "a\"b", " "}));
  EXPECT_EQ(shape("('x'I2)"), "'x' I2");
}

TEST(FormatCompile, GroupsAreLinkedAndTheLastTopLevelGroupIsTheReversionPoint) {
  const Format f = Format::compile("(I2,2(I3,3(F4.1)),A,(1X,I1))");
  // Indices here: 1 opens "2(", 3 opens "3(", 5 and 6 close them, 8 opens the final group. Open
  // and close link to each other both ways, and the reversion point is the index of the last
  // top-level group's opening, or -1 when there is none.
  EXPECT_EQ(shape(f), "I2 2( I3 3( F4.1 ) ) A 1( 1X I1 )");
  const auto& d = f.descriptors();
  EXPECT_EQ(d[1].link, 6);
  EXPECT_EQ(d[6].link, 1);
  EXPECT_EQ(d[3].link, 5);
  EXPECT_EQ(f.reversion_point(), 8);
  EXPECT_EQ(Format::compile("(I2,F4.1)").reversion_point(), -1);
  EXPECT_EQ(Format::compile("()").descriptors().size(), 0u);
}

TEST(FormatCompile, NineNestedGroupsAreTheLimit) {
  // The outer format parenthesis does not count: ten '(' here are the outer one plus nine groups.
  // With eleven, the eleventh, at column 11, is the one reported.
  EXPECT_NO_THROW(Format::compile("(((((((((( I1 ))))))))))"));
  EXPECT_EQ(thrown<FormatError>([] { Format::compile("(((((((((((I1)))))))))))"); }),
            "more than nine nested groups at column 11");
}

TEST(FormatCompile, ErrorsNameTheFaultAndItsColumn) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Columns count from 1. A number error points at the number's first digit ("(I256)" gives column
  // 3). A missing ')' points one past the end: "(I2" has length 3, so the column is 4.
  const Case cases[] = {
      {"", "empty format"},
      {"   ", "empty format"},
      {"I2", "unexpected 'I' at column 1"},
      {"(I2,K3)", "unexpected 'K' at column 5"},
      {"(I2,#)", "unexpected '#' at column 5"},
      {"(I2 I3)", "unexpected 'I' at column 5"},
      {"(F7.3E2)", "unexpected 'E' at column 6"},
      {"(I2,)", "unexpected ')' at column 5"},
      {"(,I2)", "unexpected ',' at column 2"},
      {"(I2,,I3)", "unexpected ',' at column 5"},
      {"(I256)", "width 256 out of range at column 3"},
      {"(F300.2)", "width 300 out of range at column 3"},
      {"(I0)", "width 0 out of range at column 3"},
      {"(F7.256)", "decimal count 256 out of range at column 5"},
      {"(E9.2E0)", "exponent digits 0 out of range at column 7"},
      {"(0I1)", "repeat count 0 out of range at column 2"},
      {"(40000I1)", "repeat count 40000 out of range at column 2"},
      {"(0(I1))", "repeat count 0 out of range at column 2"},
      {"(99999999999I1)", "number too big at column 2"},
      {"(I99999999999999999999)", "number too big at column 3"},
      {"(I2", "missing ')' at column 4"},
      {"((I2)", "missing ')' at column 6"},
      {"(I2,", "missing ')' at column 5"},
      {"(I)", "missing width for I at column 3"},
      {"(3F)", "missing width for F at column 4"},
      {"(L)", "missing width for L at column 3"},
      {"(F7)", "missing decimal count for F at column 4"},
      {"(F7.)", "missing decimal count for F at column 5"},
      {"(E9)", "missing decimal count for E at column 4"},
      {"(E9.2E)", "missing exponent digits for E at column 7"},
      {"(TL)", "missing count for TL at column 4"},
      {"(T0)", "column 0 out of range at column 3"},
      {"(TR128)", "count 128 out of range at column 4"},
      {"(128X)", "count 128 out of range at column 2"},
      {"(0X)", "count 0 out of range at column 2"},
      {"(200P)", "scale factor 200 out of range at column 2"},
      {"(-128P)", "scale factor -128 out of range at column 2"},
      {"(P)", "unexpected 'P' at column 2"},
      {"(-2X)", "sign not followed by P at column 2"},
      {"(3BN)", "count not allowed here at column 2"},
      {"(2'ab')", "count not allowed here at column 2"},
      {"(2T5)", "count not allowed here at column 2"},
      {"(I2,())", "empty group at column 5"},
      {"('abc)", "unterminated string at column 2"},
      {"(5Habc)", "unterminated H string at column 2"},
      {"(0Habc)", "empty H string at column 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thrown<FormatError>([&] { Format::compile(c.text); }), c.message)
        << "format " << c.text;
  }
}

TEST(FormatDataKinds, FollowRepeatsGroupsAndReversion) {
  using K = Kind;
  const Format f = Format::compile("(5X,3I1,F4.1)");
  // data_kinds(n) lists the kinds of the first n data items, each repeated descriptor counted once
  // per repeat.
  EXPECT_EQ(f.data_kinds(4), (std::vector<K>{K::I, K::I, K::I, K::F}));
  // no inner group: reversion starts the format again
  EXPECT_EQ(f.data_kinds(6), (std::vector<K>{K::I, K::I, K::I, K::F, K::I, K::I}));
  EXPECT_EQ(f.data_kinds(0), std::vector<K>{});
  // reversion re-enters the last top-level group with its repeat count
  EXPECT_EQ(Format::compile("(A,2(I1,F3.1))").data_kinds(9),
            (std::vector<K>{K::A, K::I, K::F, K::I, K::F, K::I, K::F, K::I, K::F}));
  EXPECT_EQ(Format::compile("(I1,2(2(A),F3.1),G9.2)").data_kinds(8),
            (std::vector<K>{K::I, K::A, K::A, K::F, K::A, K::A, K::F, K::G}));
}

// Groups without data are passed over whole, however often they repeat.
TEST(FormatDataKinds, GroupsWithoutDataCostNothing) {
  using K = Kind;
  EXPECT_EQ(Format::compile("(32767(32767(32767(X))),6I1,F4.1)").data_kind(7), K::F);
  EXPECT_EQ(Format::compile("(6I1,32767(32767(32767(X))),F4.1)").data_kinds(7).back(), K::F);
  EXPECT_EQ(Format::compile("(32767(32767(32767(/))),2I1,F3.1)").data_kind(3), K::F);
  // With no inner group, reversion restarts at I1, so items alternate I, F and every even item,
  // 1000 included, is F.
  EXPECT_EQ(Format::compile("(I1,32767(32767(32767(X))),F3.1)").data_kind(1000), K::F);
  EXPECT_EQ(Format::compile("(I1,2(A,F3.1))").data_kind(5), K::F);
}

TEST(FormatDataKinds, NoDataDescriptorToTakeTheItems) {
  // Even one item needs a data descriptor. With zero items, as in the last case, none is needed.
  EXPECT_EQ(thrown<FormatError>([] { Format::compile("(1X,'a')").data_kinds(1); }),
            "format has no data descriptor");
  EXPECT_EQ(thrown<FormatError>([] { Format::compile("()").data_kinds(1); }),
            "format has no data descriptor");
  // I2 takes item 1, and item 2 reverts into (1X), which holds no data descriptor.
  EXPECT_EQ(thrown<FormatError>([] { Format::compile("(I2,(1X))").data_kinds(2); }),
            "no data descriptor after the reversion point");
  EXPECT_EQ(Format::compile("(1X)").data_kinds(0).size(), 0u);
}

}  // namespace
}  // namespace pelmoran::fmt
