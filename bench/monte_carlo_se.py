#!/usr/bin/env python3
"""Monte Carlo check of the loadings' standard errors in BASE.json.

Draws REPS data sets of RECORDS respondents from one fixed bi-factor graded
normal-ogive model (12 items, 3 specific subsets of 4, 4 categories, no
slope prior), fits each with the program, and compares, loading by loading,
the mean standard error with the empirical standard deviation of the
estimates, and counts how often est +- 1.96 SE covers the true loading.

    bench/monte_carlo_se.py --exe build/pelmoran [--reps 200] [--records 500]

Prints one row per loading and the averages; exits 1 when a mean SE is more
than 15% from its SD, the average gap exceeds 10%, or the average coverage
lies outside 92%..98%. Python 3 standard library only; long (minutes), so
it is not part of the test suite.
"""

import argparse
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import time
from bisect import bisect_left

ITEMS = 12
SUBSETS = [[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12]]
CATEGORIES = 4
PRIMARY = [0.70, 0.60, 0.65, 0.55, 0.70, 0.60, 0.65, 0.55, 0.70, 0.60, 0.65, 0.55]
SPECIFIC = [0.45, 0.50, 0.40, 0.45, 0.50, 0.40, 0.45, 0.50, 0.40, 0.45, 0.50, 0.40]
THRESHOLDS = [[-1.0, 0.0, 1.0], [-0.8, 0.2, 1.1], [-1.2, -0.2, 0.8], [-0.9, 0.1, 1.2]]


def true_model():
    """Slopes and intercepts of every item (0-based lists)."""
    a1, a2, b = [], [], []
    for j in range(ITEMS):
        root = math.sqrt(1.0 - PRIMARY[j] ** 2 - SPECIFIC[j] ** 2)
        a1.append(PRIMARY[j] / root)
        a2.append(SPECIFIC[j] / root)
        b.append([g / root for g in THRESHOLDS[j % len(THRESHOLDS)]])
    return a1, a2, b


def subset_of(j):
    for s, items in enumerate(SUBSETS):
        if j + 1 in items:
            return s
    raise ValueError(j)


def simulate(records, seed, model):
    """Responses: P(category k or lower) = PHI(b_k + a1*x1 + a2*x2)."""
    a1, a2, b = model
    rng = random.Random(seed)
    rows = []
    for _ in range(records):
        x1 = rng.gauss(0.0, 1.0)
        xs = [rng.gauss(0.0, 1.0) for _ in SUBSETS]
        row = []
        for j in range(ITEMS):
            eta = a1[j] * x1 + a2[j] * xs[subset_of(j)]
            row.append(bisect_left(b[j], rng.gauss(0.0, 1.0) - eta) + 1)
        rows.append(row)
    return rows


def write_def(path, rows, cycles):
    control = [ITEMS, CATEGORIES, len(SUBSETS) + 1] + [len(s) for s in SUBSETS] + [
        len(rows), cycles, 2, 0, 0, 0, 0, 0, 0]
    lines = ["Monte Carlo replication", "bi-factor graded, 12 items",
             " ".join(str(v) for v in control)]
    lines += [" ".join(str(j) for j in s) for s in SUBSETS]
    lines.append("(5X,%dI1)" % ITEMS)
    lines.append(" " * 5 + str(CATEGORIES) * ITEMS)
    lines += ["%4d %s" % (i + 1, "".join(str(c) for c in r)) for i, r in enumerate(rows)]
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def fit(exe, folder, rows, cycles):
    write_def(os.path.join(folder, "MC.DEF"), rows, cycles)
    done = subprocess.run([exe, "MC"], cwd=folder, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise RuntimeError("run failed: " + done.stderr.strip())
    with open(os.path.join(folder, "MC.json")) as f:
        return json.load(f)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--exe", required=True)
    p.add_argument("--reps", type=int, default=200)
    p.add_argument("--records", type=int, default=500)
    p.add_argument("--cycles", type=int, default=200)
    p.add_argument("--seed", type=int, default=1)
    o = p.parse_args()
    exe = os.path.abspath(o.exe)
    model = true_model()
    # (item, dimension, true loading): primary, then the item's specific one.
    loadings = [(j, 0, PRIMARY[j]) for j in range(ITEMS)] + \
               [(j, subset_of(j) + 1, SPECIFIC[j]) for j in range(ITEMS)]
    est = [[] for _ in loadings]
    se = [[] for _ in loadings]
    skipped = unconverged = 0
    start = time.time()
    with tempfile.TemporaryDirectory() as folder:
        for r in range(o.reps):
            res = fit(exe, folder, simulate(o.records, "%d:%d" % (o.seed, r), model), o.cycles)
            if not res["information"]["positive_definite"]:
                skipped += 1
                continue
            unconverged += 0 if res["fit"]["converged"] else 1
            for i, (j, k, _) in enumerate(loadings):
                item = res["items"][j]
                est[i].append(item["loadings"][k])
                se[i].append(item["loadings_se"][k])
    elapsed = time.time() - start

    print("%d replications of %d records x %d items x %d subsets; %d skipped (information "
          "not positive definite), %d not converged to 0.0001 in %d cycles"
          % (o.reps, o.records, ITEMS, len(SUBSETS), skipped, unconverged, o.cycles))
    print("%-6s %-4s %6s %8s %8s %8s %7s %8s" %
          ("item", "dim", "true", "mean est", "SD est", "mean SE", "SE/SD", "cover95"))
    gaps, covers, worst = [], [], 0.0
    for i, (j, k, truth) in enumerate(loadings):
        n = len(est[i])
        mean = sum(est[i]) / n
        sd = math.sqrt(sum((e - mean) ** 2 for e in est[i]) / (n - 1))
        mse = sum(se[i]) / n
        cover = sum(1 for e, s in zip(est[i], se[i]) if abs(e - truth) <= 1.96 * s) / n
        ratio = mse / sd
        gaps.append(abs(ratio - 1.0))
        covers.append(cover)
        worst = max(worst, abs(ratio - 1.0))
        print("%-6d %-4s %6.3f %8.4f %8.4f %8.4f %7.3f %7.1f%%" %
              (j + 1, "P" if k == 0 else "S%d" % k, truth, mean, sd, mse, ratio, 100 * cover))
    avg_gap = sum(gaps) / len(gaps)
    avg_cover = sum(covers) / len(covers)
    print("average |SE/SD - 1| = %.3f (largest %.3f); average coverage = %.1f%%"
          % (avg_gap, worst, 100 * avg_cover))
    print("run time %.0f s (%.2f s per replication)" % (elapsed, elapsed / o.reps))
    ok = worst <= 0.15 and avg_gap <= 0.10 and 0.92 <= avg_cover <= 0.98
    print("PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
