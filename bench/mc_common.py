"""What the Monte Carlo scripts of bench/ share: running a program quietly,
drawing a data set from a bi-factor model with pelmoran-simulate, fitting it,
and reading the true loadings the simulator wrote. Python 3 standard library.
"""

import csv
import json
import os
import subprocess

# The model of the coverage checks: 12 four-category items in 3 specific
# subsets of 4, the true loadings drawn from these ranges.
ITEMS = 12
SUBSETS = 3
CATEGORIES = 4
PRIMARY = ("0.55", "0.70")
SPECIFIC = ("0.40", "0.50")


def run(command, folder):
    done = subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise RuntimeError(" ".join(command) + " failed: " + done.stderr.strip())


def simulate(simulator, folder, base, shape, records, cycles, model_seed, seed,
             missing=None, primary=None, specific=None):
    """Writes BASE.DEF and BASE.true.tsv in `folder`: `shape` is (items, subsets,
    categories); `primary` and `specific` the ranges the true loadings are drawn
    from (the simulator's own when None); each answer blanked with probability
    `missing`, completely at random, when given. --model-seed keeps the model
    while --seed draws new respondents."""
    items, subsets, categories = shape
    command = [simulator, "-o", base, "--items", str(items), "--subsets", str(subsets),
               "--categories", str(categories), "--records", str(records),
               "--cycles", str(cycles), "--no-scores"]
    if missing is not None:
        command += ["--missing", str(missing)]
    if primary is not None:
        command += ["--primary-loadings", *primary]
    if specific is not None:
        command += ["--specific-loadings", *specific]
    run(command + ["--model-seed", str(model_seed), "--seed", str(seed)], folder)


def fit(exe, folder, base, *options):
    """Runs the program on BASE with `options` and returns BASE.json."""
    run([exe, *options, base], folder)
    with open(os.path.join(folder, base + ".json")) as f:
        return json.load(f)


def unidimensional_copy(folder, source, target):
    """TARGET.DEF: SOURCE.DEF with the unidimensional field of its control
    line set (the 9th number, UNI: 2 for the bi-factor model, 1 for the
    unidimensional one), the same data."""
    with open(os.path.join(folder, source + ".DEF")) as f:
        lines = f.read().split("\n")
    fields = lines[2].split()
    fields[8] = "1"
    lines[2] = " ".join(fields)
    with open(os.path.join(folder, target + ".DEF"), "w") as f:
        f.write("\n".join(lines))


def true_loadings(folder, base="MC"):
    """The simulator's true model: each item's primary loading, specific loading
    and subset (0 for none), as three lists in item order."""
    with open(os.path.join(folder, base + ".true.tsv")) as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    return ([float(r["loading_primary"]) for r in rows],
            [float(r["loading_specific"]) for r in rows],
            [int(r["subset"]) for r in rows])
