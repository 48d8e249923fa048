// The data digest of BASE.json: 64-bit FNV-1a over the byte layout that
// docs/results-json.md gives, worked here from the values written into the
// problem file. The same records and weights give the same digest under
// any model and however the file codes them; any change to a response, a
// weight or the order of the records gives another.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "input/problem_writer.h"
#include "run_program.h"

namespace pelmoran::test {
namespace {

std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 1099511628211ULL;
  }
  return h;
}

void append_little_endian(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// N, NOR, then per record its codes (1..K, 0 for no answer) and weight.
std::string digest_bytes(const ProblemFile& p) {
  std::string out;
  append_little_endian(out, static_cast<std::uint32_t>(p.items()), 4);
  append_little_endian(out, static_cast<std::uint32_t>(p.records()), 4);
  const auto n = static_cast<std::size_t>(p.items());
  for (std::size_t r = 0; r < static_cast<std::size_t>(p.records()); ++r) {
    for (std::size_t j = 0; j < n; ++j) out.push_back(static_cast<char>(p.responses[r * n + j]));
    const double w = p.weights.empty() ? 1.0 : p.weights[r];
    append_little_endian(out, std::bit_cast<std::uint64_t>(w), 8);
  }
  return out;
}

std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

TEST(DataDigest, TheTestsOwnHashIsFnv1a) {
  EXPECT_EQ(hex(fnv1a("")), "cbf29ce484222325");
  EXPECT_EQ(hex(fnv1a("a")), "af63dc4c8601ec8c");
  EXPECT_EQ(hex(fnv1a("foobar")), "85944171f73967e8");
}

// Four items of three categories in two subsets, some answers missing,
// weights that differ and need every byte of the double.
ProblemFile small_problem() {
  ProblemFile p;
  p.title1 = "digest";
  p.title2 = "four items";
  p.categories = {3, 3, 3, 3};
  p.subsets = {{1, 2}, {3, 4}};
  p.cycles = 2;
  for (int r = 0; r < 40; ++r) {
    for (int j = 0; j < 4; ++j) {
      const int code = (r * 7 + j * 5 + r / 3) % 4;  // 0: no answer
      p.responses.push_back(static_cast<std::int8_t>(code));
    }
    p.weights.push_back(r % 3 == 0 ? 0.1 : 1.25 + r % 2);
  }
  return p;
}

std::string digest_of_run(const ProblemFile& p, const std::string& what) {
  ScratchDir dir("data_digest");
  spit(dir / "d.DEF", problem_text(p));
  const Outcome o = run_pelmoran(dir, "d");
  EXPECT_EQ(o.status, 0) << what << ": " << o.out << o.err;
  const auto j = nlohmann::json::parse(slurp(dir / "d.json"));
  return j.at("problem").at("data_digest").get<std::string>();
}

TEST(DataDigest, FollowsTheRecordsAndWeightsAlone) {
  const ProblemFile base = small_problem();
  const std::string base_digest = digest_of_run(base, "base");
  EXPECT_EQ(base_digest, hex(fnv1a(digest_bytes(base))));
  const struct {
    const char* what;
    std::function<void(ProblemFile&)> change;
    bool same_data;
  } cases[] = {
      {"rating-scale, unidimensional, codes from 0",
       [](ProblemFile& p) {
         p.rating = true;
         p.unidimensional = true;
         p.zero_based = true;
       },
       true},
      {"one subset fewer, scored", [](ProblemFile& p) { p.subsets.pop_back(), p.scores = true; },
       true},
      {"one answer changed", [](ProblemFile& p) { p.responses[17] = p.responses[17] == 1 ? 2 : 1; },
       false},
      {"one answer dropped", [](ProblemFile& p) { p.responses[0] = p.responses[0] ? 0 : 1; },
       false},
      {"one weight changed in its last digit", [](ProblemFile& p) { p.weights[3] = 0.1000001; },
       false},
      {"two records swapped",
       [](ProblemFile& p) {
         for (int j = 0; j < 4; ++j) std::swap(p.responses[j], p.responses[4 + j]);
         std::swap(p.weights[0], p.weights[1]);
       },
       false},
      {"no weights", [](ProblemFile& p) { p.weights.clear(); }, false},
  };
  for (const auto& c : cases) {
    ProblemFile p = base;
    c.change(p);
    const std::string digest = digest_of_run(p, c.what);
    EXPECT_EQ(digest, hex(fnv1a(digest_bytes(p)))) << c.what;
    EXPECT_EQ(digest == base_digest, c.same_data) << c.what;
  }
}

}  // namespace
}  // namespace pelmoran::test
