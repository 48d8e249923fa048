// Small problem files for the input tests, and the output file's records
// composed by hand from the FORMATs that write them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "input/problem_writer.h"
#include "run_program.h"

namespace pelmoran::test {

// A problem file, one member per part, laid out by the core's writer.
struct ProblemText : ProblemLines {
  ProblemText() {
    title1 = "INPUT TEST PROBLEM";
    title2 = "SECOND TITLE LINE";
  }
  std::string text(std::string_view eol = "\r\n") const { return problem_text(*this, eol); }
};

// Three two-category items, items 1-2 in the one specific subset and item
// 3 on the primary dimension only; two records under (3I1).
inline ProblemText three_small_items(const std::string& control) {
  ProblemText p;
  p.control = control;
  p.subsets = {"1 2"};
  p.format = "(3I1)";
  p.ncat = "222";
  p.records = {"121", "212"};
  return p;
}

// Writes `p` as BASE.DEF into `dir` and runs the program on it.
inline Outcome run_problem(const ScratchDir& dir, const ProblemText& p,
                           const std::string& base = "T") {
  spit(dir / (base + ".DEF"), p.text());
  return run_pelmoran(dir, base);
}

// Records as a file holds them.
inline std::string crlf(const std::vector<std::string>& records) {
  std::string t;
  for (const std::string& r : records) t += r + "\r\n";
  return t;
}

inline std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// An Iw field, right-justified (the values here always fit).
inline std::string I(long v, int w) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*ld", w, v);
  return buf;
}

// Banner records 1-13 as the output file holds them.
inline std::vector<std::string> banner_records(const std::string& base) {
  return {"",
          "                      Program PELMORAN",
          "",
          "Full-information item bi-factor analysis of graded responses",
          "",
          "Marginal maximum likelihood by the EM algorithm",
          "Normal ogive graded and rating-scale models",
          "",
          "",
          "",
          "",
          "problem file:    " + padded(base + ".DEF", 48),
          "output file:     " + padded(base + ".OUT", 48)};
}

// The stop message is the last line shown, on a line of its own.
inline bool ends_with_stop(const std::string& out, const std::string& message) {
  std::string line = "\n";
  line += message;
  line += '\n';
  return out.ends_with(line);
}

inline void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace pelmoran::test
