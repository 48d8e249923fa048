// The structures the engine's tests fit: two and three correlated
// primaries with a cross-loading, a two-tier model whose second specific
// spans both primaries, and second-order models.
#pragma once

#include "structure_problem.h"

namespace pelmoran::test {

inline TrueModel two_correlated() {
  TrueModel m;
  m.P = 2;
  m.items = {{{1}, 0, {1.2}, {-1.0, 0.5}},
             {{1}, 0, {0.9}, {-0.5}},
             {{1, 2}, 0, {0.7, 0.6}, {-1.2, -0.2, 0.9}},
             {{2}, 0, {1.1}, {-0.8, 0.4}},
             {{2}, 0, {1.4}, {0.2}},
             {{2}, 0, {0.8}, {-1.0, 0.0, 1.1}}};
  m.corr = {1.0, 0.4, 0.4, 1.0};
  return m;
}

inline TrueModel three_correlated() {
  TrueModel m;
  m.P = 3;
  m.items = {{{1}, 0, {1.1}, {-0.6, 0.7}},      {{1}, 0, {0.8}, {0.1}},
             {{2}, 0, {1.3}, {-1.1, 0.0, 1.0}}, {{2}, 0, {0.9}, {-0.3, 0.6}},
             {{1, 3}, 0, {0.6, 0.7}, {-0.2}},   {{3}, 0, {1.2}, {-0.9, 0.3}},
             {{3}, 0, {1.0}, {-0.4, 0.2, 1.3}}};
  m.corr = {1.0, 0.3, 0.5, 0.3, 1.0, 0.2, 0.5, 0.2, 1.0};
  return m;
}

inline TrueModel two_tier() {
  TrueModel m;
  m.P = 2;
  m.K = 2;
  m.model = StructureModel::two_tier;
  m.items = {{{1}, 1, {1.0, 0.7}, {-0.7, 0.6}},    {{1}, 1, {1.2, 0.5}, {0.0}},
             {{1}, 0, {0.9}, {-1.0, 0.1, 0.9}},    {{2}, 2, {1.1, 0.6}, {-0.4, 0.8}},
             {{1, 2}, 2, {0.5, 0.8, 0.9}, {-0.3}}, {{2}, 0, {1.3}, {-0.8, 0.5}}};
  m.corr = {1.0, 0.35, 0.35, 1.0};
  return m;
}

// One primary and `per * ratios.size()` items, `per` on each specific.
inline TrueModel second_order(std::vector<double> ratios, int per = 2) {
  TrueModel m;
  m.P = 1;
  m.K = static_cast<int>(ratios.size());
  m.model = StructureModel::second_order;
  m.proportional = true;
  m.ratio = ratios;
  m.corr = {1.0};
  const double slopes[] = {1.1, 0.8, 1.3, 0.9, 1.0, 1.2, 0.7, 1.4, 1.0};
  const double shifts[] = {-0.5, 0.2, -0.1, 0.4, -0.3, 0.0, 0.3, -0.2, 0.1};
  for (int s = 1; s <= m.K; ++s) {
    for (int i = 0; i < per; ++i) {
      const std::size_t j = m.items.size() % 9;
      const double b = shifts[j];
      m.items.push_back({{1},
                         s,
                         {slopes[j]},
                         j % 2 ? std::vector<double>{b - 0.8, b + 0.6} : std::vector<double>{b}});
    }
  }
  return m;
}

// The same as a two-tier model with one primary: each specific slope free.
inline TrueModel free_specifics(const TrueModel& so) {
  TrueModel m = so;
  m.proportional = false;
  m.model = StructureModel::two_tier;
  for (auto& it : m.items) it.slopes.push_back(so.specific_slope(it));
  m.ratio.clear();
  return m;
}

}  // namespace pelmoran::test
