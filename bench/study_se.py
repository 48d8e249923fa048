"""The standard-error Monte Carlo of bench/monte_carlo_se.py run as a study.

Writes a design with the design of monte_carlo_se.py (12 items, 3 specific
subsets of 4, 4 categories, primary loadings drawn from 0.55..0.70 and
specific ones from 0.40..0.50, at most 200 EM cycles, the bi-factor graded
model fitted), runs it with pelmoran-study on every core and collects it,
and checks the loadings' SE/SD ratios and coverage of the condition with
RECORDS0 respondents by the rules of monte_carlo_se.py: each mean SE
within 15% of its SD, the average gap within 10%, the average coverage in
92%..98%. More --records levels and --unidimensional (a second fitted
model) make a larger study whose wall time is printed.

    bench/study_se.py --study build/pelmoran-study [--reps 200] [--records 500 ...]
                      [--unidimensional] [--jobs J] [--out DIR] [--bench]

With --bench, bench/monte_carlo_se.py runs too (on the pelmoran beside the
study program) and the two sets of averages are set side by side with
their Monte Carlo standard errors: the study's coverage and SE/SD should
agree with it within Monte Carlo error. The data sets differ (the study
draws its own seeds), so agreement means within those errors, not equal
figures. Python 3 standard library only; long (minutes).
"""

import argparse
import csv
import math
import os
import re
import subprocess
import sys
import tempfile
import time


def design(o):
    fits = ['{"name": "bifactor", "structure": "bifactor"}']
    if o.unidimensional:
        fits.append('{"name": "unidimensional", "structure": "unidimensional"}')
    return """{"title": "Standard errors of the loadings: the design of bench/monte_carlo_se.py",
 "master_seed": %d, "replications": %d, "max_cycles": 200, "tolerance": 0.0001,
 "factors": {"records": [%s], "subsets": [3], "items_per_subset": [4], "categories": [4],
             "primary_loadings": [[0.55, 0.70]], "specific_loadings": [[0.40, 0.50]]},
 "fit": [%s], "keep": ["loadings", "log_likelihood", "limited_information"]}
""" % (o.seed, o.reps, ", ".join(str(r) for r in o.records), ", ".join(fits))


def run(command):
    start = time.time()
    subprocess.run(command, check=True)
    return time.time() - start


def loading_rows(folder, records):
    with open(os.path.join(folder, "study.parameters.csv")) as f:
        return [r for r in csv.DictReader(f)
                if r["records"] == str(records) and r["fit"] == "bifactor"
                and r["parameter"].startswith("loading_")]


def average(rows, column):
    """The mean of a figure over the loadings, and its Monte Carlo SE taking
    the loadings' errors as independent (they are not quite: the same data
    sets give them all)."""
    v = [float(r[column]) for r in rows]
    se = [float(r[column + "_mcse"]) for r in rows]
    return sum(v) / len(v), math.sqrt(sum(s * s for s in se)) / len(se)


def bench_averages(exe, reps, records):
    """Runs monte_carlo_se.py and reads its per-loading table: average
    coverage and SE/SD with their Monte Carlo SEs."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "monte_carlo_se.py")
    out = subprocess.run([sys.executable, script, "--exe", exe, "--reps", str(reps),
                          "--records", str(records)], capture_output=True, text=True).stdout
    print(out)
    covers, ratios, ratio_se = [], [], []
    n = reps - int(re.search(r"; (\d+) skipped", out).group(1))
    for line in out.splitlines():
        cells = line.split()
        if len(cells) == 8 and cells[1][0] in "PS" and cells[0].isdigit():
            sd, mse, ratio, cover = float(cells[4]), float(cells[5]), float(cells[6]), \
                float(cells[7].rstrip("%")) / 100
            covers.append(cover)
            ratios.append(ratio)
            # As collect does: the SD's relative error alone (the bench
            # prints no spread of the SEs), so this one is a little small.
            ratio_se.append(ratio * math.sqrt(1 / (2 * (n - 1))))
    k = len(covers)
    cover = sum(covers) / k
    cover_se = math.sqrt(sum(c * (1 - c) / n for c in covers)) / k
    return (cover, cover_se), (sum(ratios) / k, math.sqrt(sum(s * s for s in ratio_se)) / k)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--study", required=True)
    p.add_argument("--reps", type=int, default=200)
    p.add_argument("--records", type=int, nargs="+", default=[500])
    p.add_argument("--unidimensional", action="store_true")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=0)
    p.add_argument("--out", help="the study's folder (default: a temporary one)")
    p.add_argument("--bench", action="store_true", help="run monte_carlo_se.py as well")
    o = p.parse_args()
    study = os.path.abspath(o.study)
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.abspath(o.out or os.path.join(scratch, "study"))
        path = os.path.join(scratch, "design.json")
        with open(path, "w") as f:
            f.write(design(o))
        subprocess.run([study, "plan", path], check=True)
        command = [study, "run", path, "-o", folder]
        if o.jobs:
            command += ["--jobs", str(o.jobs)]
        ran = run(command)
        collected = run([study, "collect", folder, "--quiet"])
        fits = len(o.records) * o.reps * (2 if o.unidimensional else 1)
        print("run: %d fits in %.0f s wall (%.2f s per fit); collect: %.1f s"
              % (fits, ran, ran / fits, collected))
        records = o.records[0]
        rows = loading_rows(folder, records)
        print("%d records, bi-factor fit: %s of %d replications converged"
              % (records, rows[0]["estimates"], o.reps))
        print("%-5s %-16s %6s %8s %8s %8s %12s %14s" % ("item", "parameter", "true", "mean est",
                                                         "SD est", "mean SE", "SE/SD", "cover95"))
        gaps = []
        for r in rows:
            ratio = float(r["se_sd_ratio"])
            gaps.append(abs(ratio - 1))
            print("%-5s %-16s %6.3f %8.4f %8.4f %8.4f %6.3f+-%.3f %6.1f%%+-%.1f" % (
                r["item"], r["parameter"], float(r["true_value"]), float(r["mean"]),
                float(r["empirical_sd"]), float(r["mean_se"]), ratio, float(r["se_sd_ratio_mcse"]),
                100 * float(r["coverage"]), 100 * float(r["coverage_mcse"])))
        cover = average(rows, "coverage")
        ratio = average(rows, "se_sd_ratio")
        avg_gap = sum(gaps) / len(gaps)
        print("average |SE/SD - 1| = %.3f (largest %.3f); average SE/SD = %.3f +- %.3f; "
              "average coverage = %.1f%% +- %.1f" % (avg_gap, max(gaps), ratio[0], ratio[1],
                                                     100 * cover[0], 100 * cover[1]))
        ok = max(gaps) <= 0.15 and avg_gap <= 0.10 and 0.92 <= cover[0] <= 0.98
        if o.bench:
            exe = os.path.join(os.path.dirname(study), "pelmoran")
            start = time.time()
            b_cover, b_ratio = bench_averages(exe, o.reps, records)
            print("monte_carlo_se.py: %.0f s wall" % (time.time() - start))
            for name, a, b in (("coverage", cover, b_cover), ("SE/SD", ratio, b_ratio)):
                z = (a[0] - b[0]) / math.sqrt(a[1] ** 2 + b[1] ** 2)
                print("average %-8s study %.4f +- %.4f, monte_carlo_se.py %.4f +- %.4f: "
                      "difference %.2f Monte Carlo SEs" % (name, a[0], a[1], b[0], b[1], z))
                ok = ok and abs(z) <= 3
        print("PASS" if ok else "FAIL")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
