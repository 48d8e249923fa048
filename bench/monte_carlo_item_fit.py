"""Monte Carlo calibration of the item fit statistic S-X2 on small samples.

Draws REPS data sets at each size in --records (default 250 and 500) from
one fixed bi-factor graded normal-ogive model shaped like the README's
survey walk (10 items of 5 categories, 2 specific subsets of 5, about one
answer in forty missing) with pelmoran-simulate (--model-seed keeps the
model, --seed draws new respondents), fits each by the model that made it,
to convergence, and counts over every item of every fit:

  - the share of item tests computed (S-X2 not null), which must reach 90%;
  - the rejection rate at 0.05 of the computed tests, which must lie in
    0.02..0.08;
  - the mean of S-X2 / df (near 1 when the reference distribution holds).

With --survey FILE (the walk's examples/survey/survey.csv) it also runs the
walk itself (pelmoran-prepare, then pelmoran to convergence) and counts the
item tests computed there, which must also reach 90%.

    bench/monte_carlo_item_fit.py --exe build/pelmoran [--reps 200]
        [--records 250 500] [--survey examples/survey/survey.csv]

Prints a table and exits 1 when a figure lies outside its range. Python 3
standard library only; long (minutes), so it is not part of the test suite.
"""

import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mc_common  # noqa: E402
from mc_common import run  # noqa: E402

ITEMS = 10
SUBSETS = 2
CATEGORIES = 5


def fit(exe, folder, base):
    return mc_common.fit(exe, folder, base, "--tolerance", "0.0001")


class Tally:
    def __init__(self):
        self.fits = self.converged = self.items = self.computed = self.rejected = 0
        self.ratio = 0.0
        self.reasons = {}

    def add(self, results):
        self.fits += 1
        self.converged += bool(results["fit"]["converged"])
        for item in results["items"]:
            if item.get("excluded"):
                continue
            self.items += 1
            if item.get("s_x2") is None:
                reason = (item.get("s_x2_reason") or "no reason")[:60]
                self.reasons[reason] = self.reasons.get(reason, 0) + 1
                continue
            self.computed += 1
            self.rejected += item["s_x2_p"] < 0.05
            self.ratio += item["s_x2"] / item["s_x2_df"]

    def computed_share(self):
        return self.computed / max(self.items, 1)

    def rejection(self):
        return self.rejected / max(self.computed, 1)

    def row(self, name):
        return (f"{name:<18} {self.fits:>5} {self.converged:>9} {self.items:>6} "
                f"{self.computed_share():>9.3f} {self.rejection():>10.3f} "
                f"{self.ratio / max(self.computed, 1):>10.3f}")


def simulated(exe, simulator, records, reps, cycles, model_seed, missing, folder):
    t = Tally()
    for rep in range(1, reps + 1):
        mc_common.simulate(simulator, folder, "SIM", (ITEMS, SUBSETS, CATEGORIES), records,
                           cycles, model_seed, 5000 + rep, missing=missing)
        t.add(fit(exe, folder, "SIM"))
    return t


def survey_walk(exe, survey, folder):
    prepare = os.path.join(os.path.dirname(exe), "pelmoran-prepare")
    run([prepare, os.path.abspath(survey), "-o", "survey", "--id", "id",
         "--subset", "A=A1-A5", "--subset", "C=C1-C5"], folder)
    t = Tally()
    t.add(fit(exe, folder, "survey"))
    return t


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--exe", required=True)
    p.add_argument("--simulate", help="the simulator (default: pelmoran-simulate beside --exe)")
    p.add_argument("--reps", type=int, default=200)
    p.add_argument("--records", type=int, nargs="+", default=[250, 500])
    p.add_argument("--missing", type=float, default=0.025)
    p.add_argument("--cycles", type=int, default=500)
    p.add_argument("--model-seed", type=int, default=3)
    p.add_argument("--survey", help="the walk's survey.csv, to count its item tests too")
    o = p.parse_args()
    exe = os.path.abspath(o.exe)
    simulator = os.path.abspath(o.simulate or os.path.join(os.path.dirname(exe),
                                                           "pelmoran-simulate"))
    rows, failures = [], []
    start = time.time()
    with tempfile.TemporaryDirectory() as folder:
        if o.survey:
            t = survey_walk(exe, o.survey, folder)
            rows.append(("survey walk", t))
            if t.computed_share() < 0.9:
                failures.append("the survey walk computes fewer than 90% of its item tests")
        for records in o.records:
            t = simulated(exe, simulator, records, o.reps, o.cycles, o.model_seed, o.missing,
                          folder)
            rows.append((f"{records} records", t))
            if t.computed_share() < 0.9:
                failures.append(f"at {records} records fewer than 90% of item tests are computed")
            if not 0.02 <= t.rejection() <= 0.08:
                failures.append(f"at {records} records the rejection rate lies outside 0.02..0.08")
    print(f"{o.reps} data sets per size, {ITEMS} items x {SUBSETS} subsets, {CATEGORIES} "
          f"categories, {o.missing:g} of answers missing; {time.time() - start:.0f} s")
    print(f"{'data':<18} {'fits':>5} {'converged':>9} {'items':>6} {'computed':>9} "
          f"{'rej. .05':>10} {'X2/df':>10}")
    for name, t in rows:
        print(t.row(name))
        for reason, n in sorted(t.reasons.items(), key=lambda kv: -kv[1]):
            print(f"    not computed ({n}): {reason}")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
