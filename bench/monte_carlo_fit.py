"""Monte Carlo calibration of the fit statistics in BASE.json.

Draws REPS data sets of RECORDS respondents from one fixed bi-factor graded
normal-ogive model (12 items, 3 specific subsets of 4, 4 categories) with
pelmoran-simulate (--model-seed keeps the model, --seed draws new
respondents), and fits each twice, to convergence: by the model that made
it (bi-factor) and as unidimensional. Counts

  - how often M2* rejects at 0.05 (the right model: near 0.05; the
    unidimensional one: nearly always), and the mean RMSEA;
  - for the unidimensional fit, whether the pairs of one subset carry the
    largest local dependence statistics, signed (positive when the pair
    agrees more than the model says): the share of the largest 18, the
    number of within-subset pairs, that are within-subset pairs;
  - when the results carry item fit (S-X2), how often it rejects at 0.05
    for the right model.

    bench/monte_carlo_fit.py --exe build/pelmoran [--reps 200] [--records 1000]

Prints a table and exits 1 when the right model's rejection rate lies
outside 0.02..0.09, its mean RMSEA is 0.01 or more, or the unidimensional
fits are rejected in fewer than 90% of the data sets. Python 3 standard
library only; long (minutes), so it is not part of the test suite.
"""

import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mc_common  # noqa: E402
from mc_common import run  # noqa: E402

ITEMS = 12
SUBSETS = 3
CATEGORIES = 4
PER_SUBSET = ITEMS // SUBSETS


def simulate(simulator, folder, records, cycles, model_seed, seed, missing=0.0):
    """Writes BI.DEF (the generating bi-factor model) and UNI.DEF (the same
    data, the unidimensional model: the ninth control field is UNI); each
    answer blanked with probability `missing`, completely at random."""
    mc_common.simulate(simulator, folder, "BI", (ITEMS, SUBSETS, CATEGORIES), records, cycles,
                       model_seed, seed, missing=missing)
    mc_common.unidimensional_copy(folder, "BI", "UNI")


def fit(exe, folder, base):
    return mc_common.fit(exe, folder, base, "--tolerance", "0.0001")


def subset_of(item):
    return (item - 1) // PER_SUBSET


def signed(pair):
    """The standardized statistic, negative when the pair agrees less than
    the model says."""
    if pair["standardized"] is None:  # no record answers both items
        return 0.0
    return pair["standardized"] if pair["agrees_more"] else -pair["standardized"]


def within_share_of_largest(results):
    """Share of the largest signed local dependence statistics (as many as
    there are within-subset pairs) that belong to within-subset pairs."""
    pairs = results.get("local_dependence", [])
    within = sum(1 for d in pairs if subset_of(d["items"][0]) == subset_of(d["items"][1]))
    largest = sorted(pairs, key=signed, reverse=True)[:within]
    return sum(1 for d in largest
               if subset_of(d["items"][0]) == subset_of(d["items"][1])) / max(within, 1)


def item_fit_rejections(results):
    """(rejections at 0.05, items tested) of S-X2, when the file has it."""
    tested = [i["s_x2_p"] for i in results["items"] if i.get("s_x2_p") is not None]
    return sum(1 for p in tested if p < 0.05), len(tested)


class Tally:
    def __init__(self):
        self.fits = self.formed = self.rejected = self.converged = 0
        self.rmsea = self.srmsr = self.within = 0.0
        self.item_rejected = self.items_tested = 0

    def add(self, results):
        self.fits += 1
        self.converged += bool(results["fit"]["converged"])
        li = results["fit"]["limited_information"]
        if li["value"] is not None:
            self.formed += 1
            self.rejected += li["p"] < 0.05
            self.rmsea += li["rmsea"]
        if li["srmsr"] is not None:
            self.srmsr += li["srmsr"]
        self.within += within_share_of_largest(results)
        r, n = item_fit_rejections(results)
        self.item_rejected += r
        self.items_tested += n

    def row(self, name):
        f = max(self.formed, 1)
        items = (f"{self.item_rejected / self.items_tested:.3f}" if self.items_tested else "-")
        return (f"{name:<16} {self.fits:>5} {self.converged:>9} {self.formed:>6} "
                f"{self.rejected / f:>9.3f} {self.rmsea / f:>10.4f} "
                f"{self.srmsr / max(self.fits, 1):>10.4f} {self.within / max(self.fits, 1):>10.3f} "
                f"{items:>10}")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--exe", required=True)
    p.add_argument("--simulate", help="the simulator (default: pelmoran-simulate beside --exe)")
    p.add_argument("--reps", type=int, default=200)
    p.add_argument("--records", type=int, default=1000)
    p.add_argument("--cycles", type=int, default=500)
    p.add_argument("--model-seed", type=int, default=1)
    o = p.parse_args()
    exe = os.path.abspath(o.exe)
    simulator = os.path.abspath(o.simulate or os.path.join(os.path.dirname(exe),
                                                           "pelmoran-simulate"))
    right, uni = Tally(), Tally()
    start = time.time()
    with tempfile.TemporaryDirectory() as folder:
        for rep in range(1, o.reps + 1):
            simulate(simulator, folder, o.records, o.cycles, o.model_seed, 1000 + rep)
            right.add(fit(exe, folder, "BI"))
            uni.add(fit(exe, folder, "UNI"))
    seconds = time.time() - start
    print(f"{o.reps} data sets of {o.records} records x {ITEMS} items x {SUBSETS} subsets, "
          f"{CATEGORIES} categories; {seconds:.0f} s")
    print(f"{'model fitted':<16} {'fits':>5} {'converged':>9} {'formed':>6} "
          f"{'M2* rej.05':>9} {'mean RMSEA':>10} {'mean SRMSR':>10} {'LD within':>10} "
          f"{'S-X2 rej.05':>10}")
    print(right.row("bi-factor"))
    print(uni.row("unidimensional"))
    f = max(right.formed, 1)
    failures = []
    if not 0.02 <= right.rejected / f <= 0.09:
        failures.append("the right model's rejection rate lies outside 0.02..0.09")
    if right.rmsea / f >= 0.01:
        failures.append("the right model's mean RMSEA is 0.01 or more")
    if uni.rejected < 0.9 * max(uni.formed, 1):
        failures.append("the unidimensional fits are rejected in fewer than 90%")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
