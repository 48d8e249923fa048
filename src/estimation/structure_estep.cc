// The E-step over the product grid of the primaries. Per record, each
// group of items gives one table over its scope's cells (its specific
// dimension summed out per cell); the record's likelihood at a product
// node is the prior weight times the product of the group tables at the
// node's projections, so the work per record is about (2 x groups + 2)
// x Q^P, however many items there are.
//
// Records are split into a fixed number of chunks whatever the thread
// count; each chunk sums into its own counts and the chunks are added in
// order, so the bits do not depend on the threads.

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/index.h"
#include "estimation/structure_engine.h"
#include "estimation/work_units.h"
#include "model/item_function.h"

namespace pelmoran {

namespace {

constexpr int kChunks = 16;
// A table is brought back to a largest entry of 1 after this many items,
// so that long tests do not underflow.
constexpr int kRescaleEvery = 32;

// Divides `v` by its largest entry and returns the log of that entry;
// -infinity (and v unchanged) when every entry is 0.
double rescale(std::vector<double>& v, std::size_t n) {
  double top = 0.0;
  for (std::size_t i = 0; i < n; ++i) top = std::max(top, v[i]);
  if (!(top > 0.0) || !std::isfinite(top)) return -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) v[i] /= top;
  return std::log(top);
}

void zero_counts(StructureCounts& c, const std::vector<EngineItem>& items,
                 const std::vector<StructureGroup>& groups, std::size_t nodes) {
  c.item.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& g = groups[idx(items[i].group)];
    c.item[i].assign(idx(items[i].ncat) * g.cells * idx(g.inner), 0.0);
  }
  c.node.assign(nodes, 0.0);
  c.loglik = 0.0;
  c.left_out = 0;
}

// The sum of p[0..n-1] in four interleaved partial sums, added at the
// end: the order is fixed, so the bits are, and the four chains keep the
// adder busy where a single running sum would wait on each addition.
double sum_of(const double* p, std::size_t n) {
  double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    a0 += p[i];
    a1 += p[i + 1];
    a2 += p[i + 2];
    a3 += p[i + 3];
  }
  for (; i < n; ++i) a0 += p[i];
  return (a0 + a1) + (a2 + a3);
}

// joint[q] *= table[the group's cell of q].
void multiply_by_table(const StructureGroup& g, const double* table, double* joint) {
  if (!g.axis) {
    const int* cell = g.cell_of_node.data();
    const std::size_t n = g.cell_of_node.size();
    for (std::size_t q = 0; q < n; ++q) joint[q] *= table[cell[q]];
    return;
  }
  for (std::size_t o = 0; o < g.outer; ++o) {
    for (std::size_t u = 0; u < g.cells; ++u) {
      const double f = table[u];
      double* p = joint + (o * g.cells + u) * g.inner_block;
      for (std::size_t i = 0; i < g.inner_block; ++i) p[i] *= f;
    }
  }
}

// m[cell] += the sum of post over the group's cells.
void add_marginal(const StructureGroup& g, const double* post, double* m) {
  if (!g.axis) {
    const int* cell = g.cell_of_node.data();
    const std::size_t n = g.cell_of_node.size();
    for (std::size_t q = 0; q < n; ++q) m[idx(cell[q])] += post[q];
    return;
  }
  for (std::size_t o = 0; o < g.outer; ++o) {
    for (std::size_t u = 0; u < g.cells; ++u) {
      m[u] += sum_of(post + (o * g.cells + u) * g.inner_block, g.inner_block);
    }
  }
}

}  // namespace

std::vector<double> StructureEngine::probability_table(const std::vector<double>& theta,
                                                       const EngineItem& item) const {
  const auto& g = groups_[idx(item.group)];
  const std::size_t T = g.cells * idx(g.inner);
  const double* b = &theta[item.first + idx(item.slopes)];
  std::vector<double> table(idx(item.ncat) * T);
  std::vector<double> z(idx(item.ncat)), P(idx(item.ncat));
  for (std::size_t cell = 0; cell < g.cells; ++cell) {
    for (int r = 0; r < g.inner; ++r) {
      const double pred = predictor(theta, item, cell, r);
      for (int k = 0; k + 1 < item.ncat; ++k) z[idx(k)] = b[k] + pred;
      probabilities_from_boundaries(item.ncat, z.data(), P.data());
      const std::size_t t = cell * idx(g.inner) + idx(r);
      for (int c = 0; c < item.ncat; ++c) table[idx(c) * T + t] = P[idx(c)];
    }
  }
  return table;
}

StructureCounts StructureEngine::estep(const std::vector<double>& theta,
                                       std::vector<double>* record_loglik) const {
  return pass(theta, record_loglik, nullptr, nullptr);
}

void StructureEngine::scores(const std::vector<double>& theta, std::vector<double>& mean,
                             std::vector<double>& sd) const {
  pass(theta, nullptr, &mean, &sd);
}

StructureCounts StructureEngine::pass(const std::vector<double>& theta,
                                      std::vector<double>* record_loglik, std::vector<double>* mean,
                                      std::vector<double>* sd) const {
  const std::vector<double> w = node_weights(theta);
  std::vector<std::vector<double>> tables;
  for (const auto& item : items_) tables.push_back(probability_table(theta, item));
  if (record_loglik) record_loglik->assign(idx(S_.NOR), 0.0);
  if (mean) mean->assign(idx(S_.NOR) * idx(P_), 0.0);
  if (sd) sd->assign(idx(S_.NOR) * idx(P_), 0.0);

  const int chunks = std::max(1, std::min(kChunks, S_.NOR));
  std::vector<StructureCounts> part(idx(chunks));
  const int M = S_.M;
  for_each_unit(threads_, chunks, [&](int u) {
    StructureCounts& acc = part[idx(u)];
    zero_counts(acc, items_, groups_, nodes_);
    const int first = 1 + static_cast<int>(static_cast<long>(S_.NOR) * u / chunks);
    const int last = static_cast<int>(static_cast<long>(S_.NOR) * (u + 1) / chunks);
    std::vector<std::vector<double>> lls(groups_.size()), lsum(groups_.size()),
        scaled(groups_.size()), marginal(groups_.size());
    for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
      const auto& g = groups_[gi];
      lls[gi].resize(g.cells * idx(g.inner));
      lsum[gi].resize(g.cells);
      scaled[gi].resize(g.cells);
      marginal[gi].resize(g.cells);
    }
    std::vector<double> joint(nodes_);
    for (int C = first; C <= last; ++C) {
      double logscale = 0.0;
      for (std::size_t gi = 0; gi < groups_.size() && std::isfinite(logscale); ++gi) {
        const auto& g = groups_[gi];
        const std::size_t T = g.cells * idx(g.inner);
        auto& f = lls[gi];
        std::fill(f.begin(), f.end(), 1.0);
        int since = 0;
        for (int i : g.items) {
          const auto& item = items_[idx(i)];
          const int o = S_.ORTH(C, item.J);
          if (o < 1 || o > item.ncat) continue;
          const double* p = &tables[idx(i)][idx(o - 1) * T];
          for (std::size_t t = 0; t < T; ++t) f[t] *= p[t];
          if (++since == kRescaleEvery) {
            since = 0;
            logscale += rescale(f, T);
          }
        }
        auto& L = lsum[gi];
        for (std::size_t cell = 0; cell < g.cells; ++cell) {
          double sum = 0.0;
          if (g.inner == 1) {
            sum = f[cell];
          } else {
            for (int r = 0; r < M; ++r) sum += ws_[idx(r)] * f[cell * idx(M) + idx(r)];
          }
          L[cell] = sum;
        }
        scaled[gi] = L;
        logscale += rescale(scaled[gi], g.cells);
      }
      if (!std::isfinite(logscale)) {
        ++acc.left_out;
        if (record_loglik) (*record_loglik)[idx(C - 1)] = -std::numeric_limits<double>::infinity();
        continue;
      }
      std::copy(w.begin(), w.end(), joint.begin());
      for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
        multiply_by_table(groups_[gi], scaled[gi].data(), joint.data());
      }
      const double ell = sum_of(joint.data(), nodes_);
      if (!(ell > 0.0)) {
        ++acc.left_out;
        if (record_loglik) (*record_loglik)[idx(C - 1)] = -std::numeric_limits<double>::infinity();
        continue;
      }
      const double lr = std::log(ell) + logscale;
      if (record_loglik) (*record_loglik)[idx(C - 1)] = lr;
      acc.loglik += S_.R(C) * lr;
      if (mean) {
        for (int d = 0; d < P_; ++d) {
          double m1 = 0.0, m2 = 0.0;
          for (std::size_t q = 0; q < nodes_; ++q) {
            const double x = coordinate(q, d), p = joint[q] / ell;
            m1 += p * x;
            m2 += p * x * x;
          }
          (*mean)[idx(C - 1) * idx(P_) + idx(d)] = m1;
          (*sd)[idx(C - 1) * idx(P_) + idx(d)] = std::sqrt(std::max(0.0, m2 - m1 * m1));
        }
        continue;
      }
      const double scale = S_.R(C) / ell;
      for (std::size_t q = 0; q < nodes_; ++q) {
        joint[q] *= scale;
        acc.node[q] += joint[q];
      }
      for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
        const auto& g = groups_[gi];
        auto& m = marginal[gi];
        std::fill(m.begin(), m.end(), 0.0);
        add_marginal(g, joint.data(), m.data());
        const std::size_t T = g.cells * idx(g.inner);
        if (g.inner > 1) {
          // The specific point's conditional weight within each cell.
          auto& f = lls[gi];
          for (std::size_t c = 0; c < g.cells; ++c) {
            const double share = lsum[gi][c] > 0.0 ? m[c] / lsum[gi][c] : 0.0;
            for (int r = 0; r < M; ++r) f[c * idx(M) + idx(r)] *= share * ws_[idx(r)];
          }
        }
        const std::vector<double>& post = g.inner > 1 ? lls[gi] : m;
        for (int i : g.items) {
          const auto& item = items_[idx(i)];
          const int o = S_.ORTH(C, item.J);
          if (o < 1 || o > item.ncat) continue;
          double* n = &acc.item[idx(i)][idx(o - 1) * T];
          for (std::size_t t = 0; t < T; ++t) n[t] += post[t];
        }
      }
    }
  });

  StructureCounts total;
  zero_counts(total, items_, groups_, nodes_);
  for (const auto& p : part) {
    total.loglik += p.loglik;
    total.left_out += p.left_out;
    for (std::size_t q = 0; q < nodes_; ++q) total.node[q] += p.node[q];
    for (std::size_t i = 0; i < total.item.size(); ++i) {
      for (std::size_t t = 0; t < total.item[i].size(); ++t) total.item[i][t] += p.item[i][t];
    }
  }
  return total;
}

}  // namespace pelmoran
