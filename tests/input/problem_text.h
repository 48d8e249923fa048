// Small problem files for the input tests, and the output file's records
// composed by hand from the FORMATs that write them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "run_program.h"

namespace pelmoran::test {

// A problem file, one member per part; `text` joins its lines.
struct ProblemText {
  std::string title1 = "INPUT TEST PROBLEM";
  std::string title2 = "SECOND TITLE LINE";
  std::string control;               // the control values (may hold line ends)
  std::string prior;                 // empty: no prior line
  std::vector<std::string> subsets;  // one line per specific subset
  std::string format;
  std::string ncat;
  std::vector<std::string> records;

  std::string text(const std::string& eol = "\r\n") const {
    std::string t = title1 + eol + title2 + eol + control + eol;
    if (!prior.empty()) t += prior + eol;
    for (const std::string& s : subsets) t += s + eol;
    t += format + eol + ncat + eol;
    for (const std::string& r : records) t += r + eol;
    return t;
  }
};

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
