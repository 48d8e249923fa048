#!/usr/bin/env python3
"""Fits that do not converge, and whether the run says why.

Simulates two-category bi-factor data sets (1,000 records, 12 items in 3
subsets of 4) with pelmoran-simulate, fits each with --accelerate, at most
500 cycles, tolerance 0.0001, one thread, and counts the fits that
converged, those that did not but were diagnosed (by reason, from
fit.convergence_diagnosis of BASE.json), and those that are neither.

    python3 bench/nonconvergence.py [--build build] [--sets 100] [--first-seed 1]
                                    [--specific LOW HIGH] [--plain]

The generating model: primary loadings from 0.45..0.75 (the simulator's
default) and specific loadings from 0.20..0.55, a little weaker than the
simulator's default 0.25..0.55. With them a subset now and then has one
item with a clear specific loading and three weak ones, and the fitted
specific dimension then rests on that one item: the fits that creep for
hundreds of cycles (about one in eight; with --specific 0.1 0.55, two in
five). With the default range every accelerated fit of seeds 1..30
converged.

Beside the counts, over the converged fits: how many show a subset that
rests on one item at their estimates (the same rule as the program's,
computed here from the loadings the results file gives), so that the rule's
share among fits that do converge is in view.

Goal: at least 98 of 100 fits converge or are diagnosed.
"""
import argparse
import collections
import json
import os
import shutil
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The program's thresholds (src/estimation/convergence_diagnosis.cc).
CARRYING_LOADING = 0.4
CARRIED_SHARE = 0.75


def run(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def rests_on_one_item(results):
    """Whether some subset's specific loadings put 3/4 or more of their sum
    of squares on one item whose loading is 0.4 or more."""
    by_subset = collections.defaultdict(list)
    for it in results["items"]:
        sub = it.get("dimension")
        if isinstance(sub, int) and sub > 1 and not it.get("excluded"):
            by_subset[sub].append(it["loadings"][sub - 1])
    for ls in by_subset.values():
        total = sum(x * x for x in ls)
        top = max(ls, key=abs)
        if len(ls) == 1 or (abs(top) >= CARRYING_LOADING and total > 0
                            and top * top / total >= CARRIED_SHARE):
            return True
    return False


def one_set(build, work, seed, specific, accelerate):
    d = os.path.join(work, f"s{seed}")
    os.makedirs(d)
    run([os.path.join(build, "pelmoran-simulate"), "-o", "b", "--no-scores", "--records", "1000",
         "--items", "12", "--subsets", "3", "--categories", "2", "--cycles", "500",
         "--specific-loadings", str(specific[0]), str(specific[1]), "--seed", str(seed)], d)
    cmd = [os.path.join(build, "pelmoran"), "--quiet", "--threads", "1", "--tolerance", "0.0001"]
    cmd += ["--accelerate"] if accelerate else []
    run(cmd + ["b"], d)
    with open(os.path.join(d, "b.json")) as f:
        r = json.load(f)
    shutil.rmtree(d, ignore_errors=True)
    return r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--sets", type=int, default=100)
    ap.add_argument("--first-seed", type=int, default=1)
    ap.add_argument("--specific", type=float, nargs=2, default=[0.20, 0.55])
    ap.add_argument("--plain", action="store_true", help="fit without --accelerate")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    work = tempfile.mkdtemp(prefix="nonconvergence.")
    counts = collections.Counter()
    reasons = collections.Counter()
    shaped_converged = 0
    cycles = []
    start = time.perf_counter()
    try:
        for seed in range(a.first_seed, a.first_seed + a.sets):
            r = one_set(build, work, seed, a.specific, not a.plain)
            fit = r["fit"]
            cycles.append(len(r["iterations"]))
            if fit["converged"]:
                counts["converged"] += 1
                shaped_converged += rests_on_one_item(r)
            elif fit.get("convergence_diagnosis"):
                counts["diagnosed"] += 1
                for reason in sorted({x["reason"] for x in fit["convergence_diagnosis"]}):
                    reasons[reason] += 1
            else:
                counts["neither"] += 1
                print(f"seed {seed}: not converged and not diagnosed")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    n = a.sets
    print(f"{n} data sets, specific loadings {a.specific[0]}..{a.specific[1]}, "
          f"{'plain EM' if a.plain else '--accelerate'}, 500 cycles, tolerance 0.0001 "
          f"({time.perf_counter() - start:.0f} s)")
    print(f"converged             {counts['converged']:4d}"
          f"  (of them {shaped_converged} with a subset resting on one item)")
    print(f"diagnosed             {counts['diagnosed']:4d}")
    for reason, k in sorted(reasons.items()):
        print(f"  {reason:20}{k:4d}")
    print(f"neither               {counts['neither']:4d}")
    print(f"converged or diagnosed {counts['converged'] + counts['diagnosed']} of {n}"
          f" (goal >= {0.98 * n:.0f}); median cycles {sorted(cycles)[len(cycles) // 2]}")


if __name__ == "__main__":
    main()
