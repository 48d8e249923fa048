"""Monte Carlo coverage of the bi-factor indices' 95% intervals.

Draws DATASETS data sets of RECORDS respondents from one fixed bi-factor
graded normal-ogive model (12 items, 3 specific subsets of 4, 4
categories) with pelmoran-simulate (--model-seed keeps the model while
--seed draws new respondents), fits each with the program, bootstraps each
fit with `pelmoran-study bootstrap --replications REPS`, and counts, index
by index, how often each interval covers the index of the true loadings:
the delta-method interval of BASE.json (formed on the logit scale), and
the bootstrap's percentile, bias-corrected percentile, basic (logit
scale) and studentized (bootstrap-t, logit scale) intervals, with a
bootstrap-t on the index's own scale for comparison.

Each data set's log line (--log) keeps every index's estimate, standard
error and each refit's value and standard error, and --summarize computes
every interval again from them (checking the program's own to rounding),
so another interval is scored by adding it to `intervals` without
refitting; --summarize --reps R scores the first R refits of longer runs,
exactly those a run of R replications would have. A run cut short is
extended with --first (each data set draws from its own seeds). Logs of
earlier versions, with coverage only, are still summarized.

The true indices come from the true loadings by the formulas of Rodriguez,
Reise & Haviland (2016) written out here again (factor determinacy through
the full correlation matrix, H of Hancock & Mueller 2001); the omegas of
the summed score have no closed form and are left out.

    bench/bootstrap_coverage.py --exe build/pelmoran [--datasets 100] [--reps 100]
        [--records 500] [--jobs 2] [--log FILE] [--first K]
    bench/bootstrap_coverage.py --exe build/pelmoran --summarize FILE [--reps R]

Prints one row per index and the averages over the primary dimension's
indices, the subsets' and the items', each with its Monte Carlo standard
error (from the spread of the data sets' averages, so that misses shared
across indices count); exits 1 when the basic interval's average coverage
of the primary indices lies outside .93-.97.
Python 3 standard library only; long, so it is not part of the test suite.
"""

import argparse
import json
import math
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mc_common import (CATEGORIES, ITEMS, PRIMARY, SPECIFIC, SUBSETS,  # noqa: E402
                       run, simulate, true_loadings)


def inverse(a):
    """Gauss-Jordan with partial pivoting, on a copy."""
    n = len(a)
    m = [row[:] + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        d = m[c][c]
        m[c] = [x / d for x in m[c]]
        for r in range(n):
            if r != c and m[r][c] != 0.0:
                f = m[r][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [row[n:] for row in m]


def replicability(l):
    s = sum(x * x / (1 - x * x) for x in l)
    return 1 / (1 + 1 / s)


def true_indices(g, s, subset):
    """{(group, number, index): value}; subsets by dimension (subset + 1)."""
    n = len(g)
    dims = sorted(set(k for k in subset if k > 0))
    u = [1 - g[j] ** 2 - s[j] ** 2 for j in range(n)]
    g2, s2 = sum(x * x for x in g), sum(x * x for x in s)
    specific_sq = sum(sum(s[j] for j in range(n) if subset[j] == k) ** 2 for k in dims)
    total = sum(g) ** 2 + specific_sq + sum(u)
    t = {("primary", 0, "ecv"): g2 / (g2 + s2),
         ("primary", 0, "omega"): (sum(g) ** 2 + specific_sq) / total,
         ("primary", 0, "omega_h"): sum(g) ** 2 / total,
         ("primary", 0, "h"): replicability(g)}
    # Determinacy: sqrt(l_k' Sigma^-1 l_k), Sigma = L L' + U in full.
    cols = [g] + [[s[j] if subset[j] == k else 0.0 for j in range(n)] for k in dims]
    sigma = [[sum(c[i] * c[j] for c in cols) + (u[i] if i == j else 0.0) for j in range(n)]
             for i in range(n)]
    si = inverse(sigma)
    fd = [math.sqrt(sum(c[i] * si[i][j] * c[j] for i in range(n) for j in range(n)))
          for c in cols]
    t[("primary", 0, "determinacy")] = fd[0]
    for m, k in enumerate(dims):
        items = [j for j in range(n) if subset[j] == k]
        sg, ss = sum(g[j] for j in items), sum(s[j] for j in items)
        sg2, ss2 = sum(g[j] ** 2 for j in items), sum(s[j] ** 2 for j in items)
        own = sg * sg + ss * ss + sum(u[j] for j in items)
        d = k + 1
        t[("subset", d, "ecv")] = ss2 / (g2 + s2)
        t[("subset", d, "ecv_within")] = ss2 / (sg2 + ss2)
        t[("subset", d, "omega_s")] = (sg * sg + ss * ss) / own
        t[("subset", d, "omega_hs")] = ss * ss / own
        t[("subset", d, "h")] = replicability([s[j] for j in items])
        t[("subset", d, "determinacy")] = fd[m + 1]
    for j in range(n):
        if subset[j] > 0:
            t[("item", j + 1, "iecv")] = g[j] ** 2 / (g[j] ** 2 + s[j] ** 2)
    return t


def covers(interval, truth):
    return interval is not None and interval[0] <= truth <= interval[1]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--exe", required=True)
    p.add_argument("--datasets", type=int, default=100)
    p.add_argument("--reps", type=int, default=100)
    p.add_argument("--records", type=int, default=500)
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--tolerance", default="0.0001")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--first", type=int, default=1,
                   help="the first data set to draw: a run cut short is extended by starting "
                   "where it ended, with the same --seed and --log (data set r draws from its "
                   "own seeds)")
    p.add_argument("--log", help="append each data set's coverage to this file as it ends "
                   "(JSON lines), so that a run cut short can still be summarized")
    p.add_argument("--summarize", help="summarize the data sets of a --log file and stop")
    o = p.parse_args()
    if o.summarize:
        with open(o.summarize) as f:
            lines = [json.loads(line) for line in f if line.strip()]
        return summarize(lines, o)
    exe = os.path.abspath(o.exe)
    where = os.path.dirname(exe)
    simulator = os.path.join(where, "pelmoran-simulate")
    study = os.path.join(where, "pelmoran-study")
    lines = []
    start = time.time()
    with tempfile.TemporaryDirectory() as folder:
        truth = None
        for r in range(o.first - 1, o.datasets):
            simulate(simulator, folder, "MC", (ITEMS, SUBSETS, CATEGORIES), o.records, 2000,
                     o.seed, o.seed + 1 + r, primary=PRIMARY, specific=SPECIFIC)
            if truth is None:
                truth = true_indices(*true_loadings(folder))
            run([exe, "--quiet", "--threads", "1", "--tolerance", o.tolerance, "MC"], folder)
            run([study, "bootstrap", "MC", "--replications", str(o.reps), "--seed",
                 str(1000 + r), "--jobs", str(o.jobs), "--tolerance", o.tolerance, "--quiet"],
                folder)
            with open(os.path.join(folder, "MC.bootstrap.json")) as f:
                boot = json.load(f)
            line = {"data_set": r + 1, "used": boot["refits"]["used"],
                    "seconds": time.time() - start, "indices": []}
            for x in boot["indices"]:
                key = (x["group"], x["number"] or 0, x["index"])
                if key in truth:
                    line["indices"].append({"key": list(key), "true": truth[key],
                                            **{f: x.get(f) for f in LOGGED}})
            lines.append(line)
            if o.log:
                with open(o.log, "a") as f:
                    f.write(json.dumps(line) + "\n")
            print("data set %d of %d: %.0f s" % (r + 1, o.datasets, time.time() - start),
                  file=sys.stderr)
    return summarize(lines, o)


# What each data set's log line keeps of an index: the fit's own figures and
# every refit's value and standard error, so that any interval built from
# them can be scored again by --summarize without refitting.
LOGGED = ("estimate", "se", "ci95", "percentile95", "bias_corrected95", "studentized95",
          "values", "ses")
KINDS = ("delta", "percentile", "bias_corrected", "basic", "studentized", "studentized_raw")
# The interval each kind takes from the bootstrap file, and the kinds an
# old log line (coverage only, no refit values) holds.
FIELDS = {"delta": "ci95", "percentile": "percentile95", "bias_corrected": "bias_corrected95",
          "studentized": "studentized95"}
SHORT = {"delta": "delta", "percentile": "percentile", "bias_corrected": "bias-corr",
         "basic": "basic", "studentized": "t (logit)", "studentized_raw": "t (raw)"}
Z95 = 1.959963984540054


def phi(z):
    return 0.5 * math.erfc(-z / math.sqrt(2.0))


def phi_inverse(p):
    """Bisection on phi: slow but plainly right, and independent of the program."""
    lo, hi = -40.0, 40.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if phi(mid) < p else (lo, mid)
    return 0.5 * (lo + hi)


def quantile(sorted_values, p):
    """Hyndman & Fan (1996) definition 7."""
    h = (len(sorted_values) - 1) * p
    lo = int(math.floor(h))
    if lo + 1 >= len(sorted_values):
        return sorted_values[-1]
    return sorted_values[lo] + (h - lo) * (sorted_values[lo + 1] - sorted_values[lo])


def logit(p):
    return math.log(p / (1 - p))


def inverse_logit(x):
    return 1 / (1 + math.exp(-x))


def intervals(x):
    """Every kind's interval of one logged index, recomputed from the refits."""
    est, se = x["estimate"], x["se"]
    values = sorted(v for v in x["values"] if v is not None)
    out = {"delta": x["ci95"]}
    if not values or est is None:
        return out
    out["percentile"] = [quantile(values, 0.025), quantile(values, 0.975)]
    share = sum(1.0 if v < est else 0.5 if v == est else 0.0 for v in values) / len(values)
    if 0 < share < 1:
        z0 = phi_inverse(share)
        out["bias_corrected"] = [quantile(values, phi(2 * z0 - Z95)),
                                 quantile(values, phi(2 * z0 + Z95))]
    if 0 < est < 1 and all(0 < v < 1 for v in values):
        # The basic bootstrap on the logit scale (Davison & Hinkley 1997, eq. 5.6):
        # the refits' spread reflected about the estimate, for comparison only.
        q = [logit(quantile(values, 0.025)), logit(quantile(values, 0.975))]
        out["basic"] = [inverse_logit(2 * logit(est) - q[1]),
                        inverse_logit(2 * logit(est) - q[0])]
    pairs = [(v, e) for v, e in zip(x["values"], x["ses"]) if v is not None and e]
    if se and 0 < est < 1:
        # Bootstrap-t on the logit scale, each refit studentized by its own error.
        t = sorted((logit(v) - logit(est)) / (e / (v * (1 - v)))
                   for v, e in pairs if 0 < v < 1)
        s = se / (est * (1 - est))
        if len(t) > 1:
            out["studentized"] = [inverse_logit(logit(est) - quantile(t, 0.975) * s),
                                  inverse_logit(logit(est) - quantile(t, 0.025) * s)]
    if se:
        # The same on the index's own scale, for comparison only: its limits may leave [0, 1].
        t = sorted((v - est) / e for v, e in pairs)
        if len(t) > 1:
            out["studentized_raw"] = [est - quantile(t, 0.975) * se, est - quantile(t, 0.025) * se]
    return out


def first_refits(x, reps):
    """The index as a bootstrap of `reps` replications would have it: replication
    r draws from its own seed, so the first `reps` refits of a longer run are
    exactly those of a shorter one."""
    if "values" not in x or len(x["values"]) <= reps:
        return x
    return dict(x, values=x["values"][:reps], ses=x["ses"][:reps])


def covered(x, reps):
    """{kind: True/False/None} for one logged index, and the largest gap between a
    recomputed interval and the one the bootstrap file holds."""
    if "values" not in x:  # a line of an older log: coverage only
        return {k: x.get(k) for k in KINDS}, 0.0
    got, gap = intervals(first_refits(x, reps)), 0.0
    if len(x["values"]) != reps:  # the file's intervals are of all its refits
        return {k: (covers(got[k], x["true"]) if got.get(k) is not None else None)
                for k in KINDS}, 0.0
    for kind, field in FIELDS.items():
        if kind in got and got[kind] is not None and x.get(field) is not None:
            gap = max(gap, max(abs(a - b) for a, b in zip(got[kind], x[field])))
        elif (kind in got and got[kind] is not None) != (x.get(field) is not None):
            gap = math.inf
    return {k: (covers(got[k], x["true"]) if got.get(k) is not None else None)
            for k in KINDS}, gap


def used(line, reps):
    """The refits used among the first `reps`."""
    x = line["indices"][0]
    if "values" not in x:
        return line["used"]
    return sum(v is not None for v in x["values"][:reps])


def summarize(lines, o):
    n = len(lines)
    hits, truth, widths, gap = {}, {}, {}, 0.0
    for d, line in enumerate(lines):
        for x in line["indices"]:
            key = tuple(x["key"])
            truth[key] = x["true"]
            cov, g = covered(x, o.reps)
            gap = max(gap, g)
            for kind, c in cov.items():
                if c is not None:
                    hits.setdefault((key, kind), {})[d] = 1.0 if c else 0.0
    print("%d data sets of %d records x %d items x %d subsets, %d bootstrap replications "
          "each (mean %.1f refits used)"
          % (n, o.records, ITEMS, SUBSETS, o.reps, sum(used(l, o.reps) for l in lines) / n))
    print("coverage of the 95%% intervals; Monte Carlo SE of one index's coverage near .95: "
          "%.3f" % math.sqrt(0.95 * 0.05 / n))
    print("%-26s %6s" % ("index", "true") + "".join(" %11s" % SHORT[k] for k in KINDS))
    rate = {}
    order = {"primary": 0, "subset": 1, "item": 2}
    for key in sorted(truth, key=lambda k: (order[k[0]], k)):
        row = ""
        for kind in KINDS:
            h = hits.get((key, kind), {})
            rate[(key, kind)] = sum(h.values()) / len(h) if h else float("nan")
            row += " %11.3f" % rate[(key, kind)]
        print("%-26s %6.3f" % ("%s %s %s" % (key[0], key[1] or "", key[2]), truth[key]) + row)
    best = {}
    for group in order:
        sel = [k for k in truth if k[0] == group]
        print("average over %s (%d indices), with its Monte Carlo SE over data sets:"
              % (group, len(sel)))
        for kind in KINDS:
            # Each data set's mean over the group's indices; their spread gives the SE
            # of the average honestly, correlation between indices included.
            per = [sum(hits[(k, kind)][d] for k in sel) / len(sel) for d in range(n)
                   if all(d in hits.get((k, kind), {}) for k in sel)]
            if not per:
                continue
            m = sum(per) / len(per)
            sd = math.sqrt(sum((p - m) ** 2 for p in per) / max(len(per) - 1, 1))
            print("  %-16s %.3f (SE %.3f, %d data sets)" % (kind, m, sd / math.sqrt(len(per)),
                                                          len(per)))
            if group == "primary":
                best[kind] = m
    if lines and "values" in lines[0]["indices"][0]:
        print("largest gap between the program's intervals and their recomputation: %.2g" % gap)
    elapsed = lines[-1]["seconds"] if lines else 0.0
    print("run time %.0f s (%.1f s per data set)" % (elapsed, elapsed / n))
    # The interval the page recommends; logs of earlier versions hold only the
    # percentile and bias-corrected ones.
    chosen = best.get("basic", max(best.get("percentile", 0), best.get("bias_corrected", 0)))
    ok = 0.93 <= chosen <= 0.97
    print("PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
