"""Monte Carlo check of the loadings' standard errors in BASE.json.

Draws REPS data sets of RECORDS respondents from one fixed bi-factor graded
normal-ogive model (12 items, 3 specific subsets of 4, 4 categories, no
slope prior) with pelmoran-simulate, whose --model-seed keeps the model
while --seed draws new respondents; fits each with the program, and
compares, loading by loading, the mean standard error with the empirical
standard deviation of the estimates, and counts how often est +- 1.96 SE
covers the true loading.

    bench/monte_carlo_se.py --exe build/pelmoran [--reps 200] [--records 500]

Prints one row per loading and the averages; exits 1 when a mean SE is more
than 15% from its SD, the average gap exceeds 10%, or the average coverage
lies outside 92%..98%. Python 3 standard library only; long (minutes), so
it is not part of the test suite.
"""

import argparse
import math
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mc_common  # noqa: E402
from mc_common import CATEGORIES, ITEMS, PRIMARY, SPECIFIC, SUBSETS, fit, simulate  # noqa: E402


def true_loadings(folder):
    """(item, dimension, true loading), 0-based items: the primary loadings,
    then each item's specific one (dimension = its subset)."""
    primary, specific, subset = mc_common.true_loadings(folder)
    return [(j, 0, x) for j, x in enumerate(primary)] + \
           [(j, k, x) for j, (k, x) in enumerate(zip(subset, specific))]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--exe", required=True)
    p.add_argument("--simulate", help="the simulator (default: pelmoran-simulate beside --exe)")
    p.add_argument("--reps", type=int, default=200)
    p.add_argument("--records", type=int, default=500)
    p.add_argument("--cycles", type=int, default=200)
    p.add_argument("--seed", type=int, default=1)
    o = p.parse_args()
    exe = os.path.abspath(o.exe)
    simulator = os.path.abspath(o.simulate or os.path.join(os.path.dirname(exe),
                                                           "pelmoran-simulate"))
    skipped = unconverged = 0
    start = time.time()
    with tempfile.TemporaryDirectory() as folder:
        loadings = est = se = None
        for r in range(o.reps):
            simulate(simulator, folder, "MC", (ITEMS, SUBSETS, CATEGORIES), o.records, o.cycles,
                     o.seed, o.seed + 1 + r, primary=PRIMARY, specific=SPECIFIC)
            if loadings is None:
                loadings = true_loadings(folder)
                est = [[] for _ in loadings]
                se = [[] for _ in loadings]
            res = fit(exe, folder, "MC")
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
          % (o.reps, o.records, ITEMS, SUBSETS, skipped, unconverged, o.cycles))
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
