"""Monte Carlo check of how the structures recover a known model.

Draws data sets from one fixed correlated-factors or two-tier graded
normal-ogive model with pelmoran-simulate (--model-seed keeps the model,
--seed draws new respondents), fits each with `pelmoran --accelerate
--tolerance 0.0001`, and reports per parameter class (primary and specific
slopes, intercepts, factor correlations):

- bias: the mean of estimate - truth over data sets and parameters, for the
  loadings (the report's metric) and the correlations; goal within 0.02;
- SE/SD: per parameter the mean standard error over the empirical standard
  deviation of the estimates, averaged over the class; goal 0.9..1.1;
- coverage: how often estimate +- 1.96 SE holds the truth; goal .93..97.

The standard errors are those of the free parameters (slopes, intercepts,
correlations) in BASE.json's `structure.parameters`; the loadings have none
there, so their coverage is read on the slopes. With --lr each data set of
the correlated model is fitted as well by the unidimensional model (the
same problem file with its unidimensional field set and no structure file),
and the likelihood-ratio test of it against the correlated model, df the
difference of the free parameters, is counted as a rejection at .05.

Every fit appends one JSON line to --log; a run started again skips the
data sets already there, and --summarize prints the figures of the log
alone. Python 3 standard library only; long, so not part of the tests:

    nice -n 19 bench/structure_recovery.py --exe build/pelmoran --model correlated \\
        --reps 200 --log mc-correlated.jsonl [--lr]
    bench/structure_recovery.py --summarize --log mc-correlated.jsonl
"""

import argparse
import json
import math
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mc_common import run, unidimensional_copy  # noqa: E402

# The models: (items, subsets, categories, primaries of the two-tier model).
SHAPES = {"correlated": (12, 3, 4, 0), "two-tier": (16, 4, 4, 2)}
CORRELATION = "0.5"
PRIMARY = ("0.55", "0.70")
SPECIFIC = ("0.40", "0.50")


def simulate(simulator, folder, model, records, model_seed, seed):
    items, subsets, categories, primaries = SHAPES[model]
    command = [simulator, "-o", "MC", "--model", model, "--items", str(items),
               "--subsets", str(subsets), "--categories", str(categories),
               "--records", str(records), "--cycles", "1000", "--no-scores",
               "--correlation", CORRELATION, "--primary-loadings", *PRIMARY,
               "--model-seed", str(model_seed), "--seed", str(seed)]
    if primaries:
        command += ["--primaries", str(primaries), "--specific-loadings", *SPECIFIC]
    run(command, folder)


def read_truth(folder):
    """The true loadings per item and dimension, and the correlations by pair,
    from MC.true.tsv: its item table, an empty line, its correlation table."""
    with open(os.path.join(folder, "MC.true.tsv")) as f:
        items_part, pairs_part = f.read().split("\n\n")
    rows = [line.split("\t") for line in items_part.splitlines()]
    header = rows[0]
    dims = [h[len("loading_"):] for h in header if h.startswith("loading_")]
    first = header.index("loading_" + dims[0])
    loadings = [[float(v) for v in r[first:first + len(dims)]] for r in rows[1:]]
    thresholds = [[float(v) for v in r[first + len(dims):] if v != ""] for r in rows[1:]]
    pairs = {}
    for line in pairs_part.splitlines()[1:]:
        a, b, r = line.split("\t")
        pairs[(a, b)] = float(r)
    return dims, loadings, thresholds, pairs


def true_parameters(dims, loadings, thresholds, pairs):
    """name -> (class, true value) in the names of structure.parameters:
    slope = loading / sqrt(1 - sum of squared loadings), intercept =
    threshold / the same root."""
    truth = {}
    for j, (row, gammas) in enumerate(zip(loadings, thresholds)):
        root = math.sqrt(1.0 - sum(x * x for x in row))
        for d, x in zip(dims, row):
            if x != 0.0:
                kind = "slope primary" if d.startswith("F") else "slope specific"
                truth["item%d slope on %s" % (j + 1, d)] = (kind, x / root)
        for k, g in enumerate(gammas):
            truth["item%d intercept %d" % (j + 1, k + 1)] = ("intercept", g / root)
    for (a, b), r in pairs.items():
        truth["corr(%s,%s)" % (a, b)] = ("correlation", r)
    return truth


def fit_one(exe, folder, base, options=()):
    run([exe, "--accelerate", "--tolerance", "0.0001", *options, base], folder)
    with open(os.path.join(folder, base + ".json")) as f:
        return json.load(f)


def record(exe, simulator, folder, o, index):
    seed = o.seed + 1 + index
    simulate(simulator, folder, o.model, o.records, o.seed, seed)
    dims, loadings, thresholds, pairs = read_truth(folder)
    truth = true_parameters(dims, loadings, thresholds, pairs)
    res = fit_one(exe, folder, "MC")
    s = res["structure"]
    line = {"model": o.model, "set": index, "seed": seed, "records": o.records,
            "converged": res["fit"]["converged"], "log_likelihood": res["fit"]["log_likelihood"],
            "free_parameters": res["fit"]["free_parameters"],
            "se_reason": s.get("standard_errors_reason"), "parameters": [], "loadings": []}
    for p in s["parameters"]:
        kind, value = truth[p["name"]]
        line["parameters"].append([p["name"], kind, value, p["estimate"], p["se"]])
    for j, item in enumerate(s["items"]):
        for d, (x, e) in enumerate(zip(loadings[j], item["loadings"])):
            if x != 0.0:
                kind = "loading primary" if dims[d].startswith("F") else "loading specific"
                line["loadings"].append([kind, x, e])
    if o.lr and o.model == "correlated":
        # MC1.DEF: the same data, the unidimensional model, no structure file.
        unidimensional_copy(folder, "MC", "MC1")
        one = fit_one(exe, folder, "MC1")
        line["unidimensional"] = {"log_likelihood": one["fit"]["log_likelihood"],
                                  "free_parameters": one["fit"]["free_parameters"]}
    return line


def chi2_upper(x, df):
    """P(chi-square with df degrees of freedom > x), df whole, by the series
    of the regularized gamma function (Abramowitz and Stegun 6.5.29)."""
    if x <= 0:
        return 1.0
    a, y = df / 2.0, x / 2.0
    term = total = 1.0 / a
    n = 1
    while term > 1e-17 * total:
        term *= y / (a + n)
        total += term
        n += 1
    lower = math.exp(-y + a * math.log(y) - math.lgamma(a)) * total
    return max(0.0, 1.0 - lower)


def summarize(lines):
    lines = [x for x in lines if x.get("se_reason") is None]
    n = len(lines)
    if n < 3:
        print("%d usable data sets: too few to summarise" % n)
        return 1
    print("%s model, %d data sets of %d records; %d not converged to 0.0001"
          % (lines[0]["model"], n, lines[0]["records"],
             sum(1 for x in lines if not x["converged"])))
    ok = True
    bias = {}
    for x in lines:
        for kind, truth, est in x["loadings"]:
            bias.setdefault(kind, []).append(est - truth)
        for _, kind, truth, est, _ in x["parameters"]:
            if kind == "correlation":
                bias.setdefault(kind, []).append(est - truth)
    for kind, b in sorted(bias.items()):
        m = sum(b) / len(b)
        ok &= abs(m) <= 0.02
        print("bias %-17s %+.4f  (mean |bias| %.4f over %d estimates)"
              % (kind, m, sum(abs(v) for v in b) / len(b), len(b)))
    per = {}
    for x in lines:
        for name, kind, truth, est, se in x["parameters"]:
            per.setdefault((kind, name), []).append((truth, est, se))
    classes = {}
    for (kind, _), values in per.items():
        est = [e for _, e, _ in values]
        mean = sum(est) / len(est)
        sd = math.sqrt(sum((e - mean) ** 2 for e in est) / (len(est) - 1))
        mse = sum(s for _, _, s in values) / len(values)
        cover = sum(1 for t, e, s in values if abs(e - t) <= 1.959964 * s)
        c = classes.setdefault(kind, [[], 0, 0])
        c[0].append(mse / sd)
        c[1] += cover
        c[2] += len(values)
    print("%-17s %6s %8s %8s %8s" % ("class", "params", "SE/SD", "(range)", "cover95"))
    for kind, (ratios, cover, count) in sorted(classes.items()):
        r = sum(ratios) / len(ratios)
        ok &= 0.9 <= r <= 1.1 and 0.93 <= cover / count <= 0.97
        print("%-17s %6d %8.3f %.2f-%.2f %7.1f%%"
              % (kind, len(ratios), r, min(ratios), max(ratios), 100.0 * cover / count))
    tests = [x for x in lines if "unidimensional" in x]
    if tests:
        rejected = 0
        for x in tests:
            u = x["unidimensional"]
            stat = 2.0 * (x["log_likelihood"] - u["log_likelihood"])
            rejected += chi2_upper(stat, x["free_parameters"] - u["free_parameters"]) < 0.05
        print("unidimensional against correlated: rejected at .05 in %d of %d data sets"
              % (rejected, len(tests)))
    print("PASS" if ok else "FAIL (a figure outside its goal)")
    return 0 if ok else 1


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(x) for x in f if x.strip()]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--exe", help="pelmoran")
    p.add_argument("--simulate", help="the simulator (default: pelmoran-simulate beside --exe)")
    p.add_argument("--model", choices=sorted(SHAPES), default="correlated")
    p.add_argument("--reps", type=int, default=200)
    p.add_argument("--records", type=int, default=500)
    p.add_argument("--seed", type=int, default=1, help="the model's seed; set r has seed+1+r")
    p.add_argument("--log", required=True, help="one JSON line per fitted data set")
    p.add_argument("--lr", action="store_true",
                   help="also fit the unidimensional model (correlated model only)")
    p.add_argument("--summarize", action="store_true", help="only summarise the log")
    o = p.parse_args()
    if o.summarize:
        return summarize(read_log(o.log))
    if not o.exe:
        p.error("--exe is needed to fit")
    exe = os.path.abspath(o.exe)
    simulator = os.path.abspath(o.simulate or os.path.join(os.path.dirname(exe),
                                                           "pelmoran-simulate"))
    done = {x["set"] for x in read_log(o.log) if x["model"] == o.model}
    start = time.time()
    fitted = 0
    for index in range(o.reps):
        if index in done:
            continue
        folder = tempfile.mkdtemp(prefix="structure_mc_")
        try:
            line = record(exe, simulator, folder, o, index)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        with open(o.log, "a") as f:
            f.write(json.dumps(line) + "\n")
        fitted += 1
        if fitted % 10 == 0:
            print("%d sets fitted in %.0f s" % (fitted, time.time() - start), flush=True)
    return summarize([x for x in read_log(o.log) if x["model"] == o.model])


if __name__ == "__main__":
    sys.exit(main())
