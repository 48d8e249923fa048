#!/usr/bin/env python3
"""Simulate ordered-category responses and write a PELMORAN problem file.

The responses come from a known normal-ogive model, bi-factor or
unidimensional, graded or rating-scale:

    x1 (primary), x2, ..., xH (one specific value per subset) ~ N(0,1),
    all independent;
    P(response in category k or lower) = PHI(b_k + a1*x1 + a2*x2),

where a2 and x2 belong to the item's own subset (no specific term for
primary-only items or in the unidimensional model).  A larger latent value
gives lower categories.  A response is drawn as: u ~ U(0,1), the category is
the first k with u <= PHI(b_k + a1*x1 + a2*x2), else the top category.  The
script draws e = PHI^-1(u) directly as a standard normal value and takes the
first k with e <= b_k + a1*x1 + a2*x2, which is the same event.

Two files are written:
    BASE.DEF   the problem file (CR LF line ends), ready for `pelmoran BASE`;
    BASE.TRUE  the generating parameters: loadings and thresholds in the
               factor-analytic metric (laid out like the program's report),
               then intercepts and slopes (laid out like BASE.PRM).

Loadings lambda and thresholds gamma relate to slopes a and intercepts b by
a = lambda / sqrt(1 - sum lambda^2) and b = gamma / sqrt(1 - sum lambda^2).

Only the Python 3 standard library is used; a given seed always gives the
same files.
"""

import argparse
import math
import os
import random
import shlex
import sys
from bisect import bisect_left

TITLE_WIDTH = 60
FORMAT_WIDTH = 100
PRIOR_BOUND = 0.98


class ProblemError(Exception):
    """An option value that cannot make a valid problem."""


# ---------------------------------------------------------------- options

def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Simulate responses from a known bi-factor or "
                    "unidimensional normal-ogive model and write a "
                    "PELMORAN problem file BASE.DEF with its true "
                    "parameters in BASE.TRUE.")
    p.add_argument("base", metavar="BASE",
                   help="output path without extension (a trailing .DEF is "
                        "accepted); writes BASE.DEF and BASE.TRUE")
    g = p.add_argument_group("structure")
    g.add_argument("--records", type=int, default=1000,
                   help="number of simulated respondents (default 1000); "
                        "with --weights pattern the problem file holds one "
                        "record per distinct response pattern")
    g.add_argument("--subsets", type=int, default=3,
                   help="number of specific subsets, H-1 (default 3; at "
                        "least 1, also for --unidim)")
    g.add_argument("--per-subset", type=int, default=4,
                   help="items in each specific subset (default 4)")
    g.add_argument("--primary-only", type=int, default=0,
                   help="items in no subset, loading on the primary "
                        "dimension only (default 0); they follow the "
                        "subset items")
    g.add_argument("--categories", type=int, default=4,
                   help="number of categories T (default 4)")
    g.add_argument("--min-categories", type=int, default=None,
                   help="smallest number of categories; item counts then "
                        "cycle T, T-1, ..., this value (default T: all "
                        "items alike)")
    g.add_argument("--rating", action="store_true",
                   help="rating-scale model (RATING = 1): one location per "
                        "item, category parameters shared by all items")
    g.add_argument("--unidim", action="store_true",
                   help="unidimensional model (UNI = 1); the subsets are "
                        "still declared but carry no specific loadings")
    g = p.add_argument_group("data coding")
    g.add_argument("--weights", choices=("none", "pattern", "random"),
                   default="none",
                   help="none: IFREQ = 0, one record per respondent; "
                        "pattern: IFREQ = 1, identical patterns merged with "
                        "their counts as weights; random: IFREQ = 1, one "
                        "record per respondent with a weight drawn from "
                        "0.50..2.00")
    g.add_argument("--izero", action="store_true",
                   help="code categories from 0 (IZERO = 1); a missing "
                        "response is then written as -1")
    g.add_argument("--missing", type=float, default=0.0,
                   help="probability that a response is missing "
                        "(default 0); written as 0, or -1 with --izero")
    g.add_argument("--imiss", action="store_true",
                   help="IMISS = 1: the program excludes items that are in "
                        "no subset (the primary-only items) instead of "
                        "keeping them on the primary dimension")
    g = p.add_argument_group("estimation options written to the file")
    g.add_argument("--prior-mean", type=float, nargs="+", metavar="M",
                   help="prior mean of the loadings: primary [specific]; "
                        "sets IPRIOR = 1 (the sum of squared means must not "
                        "exceed 0.98)")
    g.add_argument("--prior-sd", type=float, nargs="+", metavar="S",
                   help="prior standard deviation of the loadings: "
                        "primary [specific]")
    g.add_argument("--nit", type=int, default=20,
                   help="number of EM cycles NIT (default 20)")
    g.add_argument("--scores", action="store_true",
                   help="ask for person scores (ISCR = 1)")
    g = p.add_argument_group("generating model")
    g.add_argument("--seed", type=int, default=1, help="seed (default 1)")
    g.add_argument("--primary-loadings", type=float, nargs=2,
                   default=(0.45, 0.75), metavar=("LO", "HI"),
                   help="range of the primary loadings (default 0.45 0.75)")
    g.add_argument("--specific-loadings", type=float, nargs=2,
                   default=(0.25, 0.55), metavar=("LO", "HI"),
                   help="range of the specific loadings (default 0.25 0.55)")
    g.add_argument("--title1", help="first title line (60 characters at "
                                    "most)")
    g.add_argument("--title2", help="second title line (60 characters at "
                                    "most)")
    return p.parse_args(argv)


class Problem:
    """The sizes and options of one problem, checked."""

    def __init__(self, o):
        if o.records < 1:
            raise ProblemError("--records must be at least 1")
        if o.subsets < 1:
            raise ProblemError("--subsets must be at least 1 (the program "
                               "needs H >= 2, also for --unidim)")
        if o.per_subset < 0 or o.primary_only < 0:
            raise ProblemError("item counts must not be negative")
        self.n_items = o.subsets * o.per_subset + o.primary_only
        if self.n_items < 1:
            raise ProblemError("the problem has no items")
        if not 2 <= o.categories <= 99:
            raise ProblemError("--categories must lie in 2..99")
        low = o.categories if o.min_categories is None else o.min_categories
        if not 2 <= low <= o.categories:
            raise ProblemError("--min-categories must lie in 2..T")
        if o.rating and low != o.categories:
            raise ProblemError("--rating needs the same number of categories"
                               " for every item")
        if not 0.0 <= o.missing < 1.0:
            raise ProblemError("--missing must lie in [0, 1)")
        if o.nit < 1:
            raise ProblemError("--nit must be at least 1")
        for name, (lo, hi) in (("--primary-loadings", o.primary_loadings),
                               ("--specific-loadings", o.specific_loadings)):
            if not 0.0 <= lo <= hi < 1.0:
                raise ProblemError(name + " needs 0 <= LO <= HI < 1")
        hi1 = o.primary_loadings[1]
        hi2 = 0.0 if o.unidim else o.specific_loadings[1]
        if hi1 * hi1 + hi2 * hi2 > 0.95:
            raise ProblemError("loadings too large: the squared upper "
                               "bounds must sum to 0.95 at most")

        self.uni = 1 if o.unidim else 2
        self.T = o.categories
        self.H = o.subsets + 1
        self.ns = [o.per_subset] * o.subsets
        # Items 1..K*m in subsets of m consecutive items, then primary-only.
        self.subset_of = [0] * (self.n_items + 1)      # 1-based; 0 = none
        self.subset_items = []
        item = 1
        for s in range(o.subsets):
            self.subset_items.append(list(range(item, item + o.per_subset)))
            for j in range(item, item + o.per_subset):
                self.subset_of[j] = s + 2
            item += o.per_subset
        span = o.categories - low + 1
        self.ncat = [0] + [o.categories - (j - 1) % span
                           for j in range(1, self.n_items + 1)]
        self.rating = 1 if o.rating else 0
        self.weights = o.weights
        self.ifreq = 0 if o.weights == "none" else 1
        self.izero = 1 if o.izero else 0
        self.missing = o.missing
        self.imiss = 1 if o.imiss else 0
        self.nit = o.nit
        self.iscr = 1 if o.scores else 0
        self.records = o.records
        self.seed = o.seed

        self.prior = None
        if o.prior_mean is not None or o.prior_sd is not None:
            if o.prior_mean is None or o.prior_sd is None:
                raise ProblemError("--prior-mean and --prior-sd go together")
            if len(o.prior_mean) != self.uni or len(o.prior_sd) != self.uni:
                raise ProblemError(
                    "the prior needs %d mean(s) and %d standard deviation(s)"
                    % (self.uni, self.uni))
            if sum(m * m for m in o.prior_mean) > PRIOR_BOUND:
                raise ProblemError("the squared prior means sum to more "
                                   "than 0.98")
            if any(s <= 0.0 for s in o.prior_sd):
                raise ProblemError("prior standard deviations must be "
                                   "positive")
            self.prior = (list(o.prior_mean), list(o.prior_sd))
        self.iprior = 1 if self.prior else 0

        self.title1 = default_title1(self) if o.title1 is None else o.title1
        self.title2 = default_title2(self) if o.title2 is None else o.title2
        for t in (self.title1, self.title2):
            if len(t) > TITLE_WIDTH:
                raise ProblemError("title longer than 60 characters: " + t)

    @property
    def model_name(self):
        dims = "unidimensional" if self.uni == 1 else "bi-factor"
        kind = "rating-scale" if self.rating else "graded"
        return dims + " " + kind


def default_title1(pb):
    return ("Simulated %s responses, %d items"
            % (pb.model_name, pb.n_items))[:TITLE_WIDTH]


def default_title2(pb):
    return ("%d respondents, %d subset%s, seed %d"
            % (pb.records, pb.H - 1, "" if pb.H == 2 else "s",
               pb.seed))[:TITLE_WIDTH]


# ---------------------------------------------------------------- model

class TrueModel:
    """Generating parameters of every item (lists are 1-based by item)."""

    def __init__(self, pb, o):
        rng = random.Random("%d:parameters" % pb.seed)
        n = pb.n_items
        self.lam1 = [0.0] * (n + 1)
        self.lam2 = [0.0] * (n + 1)
        self.gamma = [[] for _ in range(n + 1)]   # standardized thresholds
        self.a1 = [0.0] * (n + 1)
        self.a2 = [0.0] * (n + 1)
        self.b = [[] for _ in range(n + 1)]       # intercepts b_k
        self.loc = [0.0] * (n + 1)                # rating scale: B(J,1)
        self.d = []                               # rating scale: D(1..T-1)
        if pb.rating:
            # Shared category parameters in the slope metric: equally spaced,
            # symmetric, so that their mean is zero as the program keeps it.
            spread = 1.5
            m = pb.T - 1
            self.d = [0.0] if m == 1 else [
                round(-spread + 2.0 * spread * k / (m - 1), 3)
                for k in range(m)]
            for k in range(m // 2):
                self.d[m - 1 - k] = -self.d[k]
        for j in range(1, n + 1):
            self.lam1[j] = round(rng.uniform(*o.primary_loadings), 3)
            if pb.uni == 2 and pb.subset_of[j]:
                self.lam2[j] = round(rng.uniform(*o.specific_loadings), 3)
            root = math.sqrt(1.0 - self.lam1[j] ** 2 - self.lam2[j] ** 2)
            self.a1[j] = self.lam1[j] / root
            self.a2[j] = self.lam2[j] / root
            m = pb.ncat[j] - 1
            if pb.rating:
                self.loc[j] = round(rng.uniform(-0.5, 0.5) / root, 3)
                self.b[j] = [self.loc[j] + dk for dk in self.d]
                self.gamma[j] = [bk * root for bk in self.b[j]]
            else:
                centre = rng.uniform(-0.6, 0.6)
                if m == 1:
                    g = [centre]
                else:
                    step = 2.4 / (m - 1)
                    g = [centre - 1.2 + k * step
                         + rng.uniform(-0.25, 0.25) * step for k in range(m)]
                self.gamma[j] = [round(v, 3) for v in g]
                self.b[j] = [v / root for v in self.gamma[j]]


# ---------------------------------------------------------------- data

def simulate(pb, tm):
    """Return the response columns: cols[j-1][i] is the category (1-based,
    0 = missing) of respondent i on item j."""
    rng = random.Random("%d:persons" % pb.seed)
    gauss = rng.gauss
    nrec = pb.records
    x1 = [gauss(0.0, 1.0) for _ in range(nrec)]
    xs = {s: [gauss(0.0, 1.0) for _ in range(nrec)]
          for s in range(2, pb.H + 1)}
    rng = random.Random("%d:responses" % pb.seed)
    gauss = rng.gauss
    miss = random.Random("%d:missing" % pb.seed).random
    cols = []
    for j in range(1, pb.n_items + 1):
        b = tm.b[j]
        a1 = tm.a1[j]
        a2 = tm.a2[j]
        # bisect_left gives the number of boundaries k with b_k < e - eta,
        # so +1 is the first category whose cumulative probability
        # PHI(b_k + eta) reaches u = PHI(e).
        if a2 != 0.0:
            x2 = xs[pb.subset_of[j]]
            col = [bisect_left(b, gauss(0.0, 1.0) - (u * a1 + v * a2)) + 1
                   for u, v in zip(x1, x2)]
        else:
            col = [bisect_left(b, gauss(0.0, 1.0) - u * a1) + 1 for u in x1]
        if pb.missing > 0.0:
            rate = pb.missing
            col = [0 if miss() < rate else c for c in col]
        cols.append(col)
    return cols


def write_problem(pb, cols, path):
    izero = pb.izero
    top_code = pb.T - izero
    low_code = (0 - izero) if pb.missing > 0.0 else (1 - izero)
    width = max(len(str(pb.T)), len(str(top_code)), len(str(low_code)))
    # Field text of category c (0 = missing), right-justified.
    field = [str(c - izero).rjust(width) for c in range(pb.T + 1)]
    fcols = [[field[c] for c in col] for col in cols]
    patterns = [''.join(t) for t in zip(*fcols)]
    del fcols

    if pb.weights == "pattern":
        counts = {}
        for s in patterns:
            counts[s] = counts.get(s, 0) + 1
        patterns = sorted(counts)
        weights = ["%.1f" % counts[s] for s in patterns]
        decimals = 1
    elif pb.weights == "random":
        rng = random.Random("%d:weights" % pb.seed)
        weights = ["%.2f" % (rng.randint(50, 200) / 100.0) for _ in patterns]
        decimals = 2
    else:
        weights = None
    nor = len(patterns)
    id_width = max(5, len(str(nor)) + 1)
    fmt = "(%dX,%dI%d" % (id_width, pb.n_items, width)
    if weights is not None:
        weight_width = max(len(w) for w in weights) + 1
        fmt += ",F%d.%d" % (weight_width, decimals)
    fmt += ")"
    if len(fmt) > FORMAT_WIDTH:
        raise ProblemError("data format longer than 100 characters: " + fmt)

    control = [pb.n_items, pb.T, pb.H] + pb.ns + [
        nor, pb.nit, pb.uni, pb.iscr, pb.ifreq, pb.izero, pb.iprior,
        pb.rating, pb.imiss]
    lines = [pb.title1, pb.title2, " ".join(str(v) for v in control)]
    if pb.prior:
        lines.append(" ".join(repr(v) for v in pb.prior[0] + pb.prior[1]))
    for items in pb.subset_items:
        lines.append(" ".join(str(j) for j in items))
    lines.append(fmt)
    lines.append(" " * id_width + "".join(
        str(pb.ncat[j]).rjust(width) for j in range(1, pb.n_items + 1)))
    head = "\n".join(lines) + "\n"
    idf = "%" + str(id_width - 1) + "d "
    with open(path, "w", newline="\r\n") as f:
        f.write(head)
        if weights is None:
            f.write("".join(idf % (i + 1) + s + "\n"
                            for i, s in enumerate(patterns)))
        else:
            wf = "%" + str(weight_width) + "s"
            f.write("".join(idf % (i + 1) + s + wf % w + "\n"
                            for i, (s, w) in enumerate(zip(patterns,
                                                           weights))))
    return nor, fmt


def row(j, values):
    """One row in the layout (I4,40F7.3)."""
    return "%4d" % j + "".join("%7.3f" % v for v in values)


def write_true(pb, tm, path, base_name, nor, command):
    n = pb.n_items
    out = []
    out.append("True generating parameters of %s.DEF (seed %d)"
               % (base_name, pb.seed))
    out.append("Made by: make_problem.py " + command)
    out.append("Model: %s, %d items, %d specific subset%s, %d categories."
               % (pb.model_name, n, pb.H - 1, "" if pb.H == 2 else "s",
                  pb.T))
    out.append("%d respondents simulated, %d response records written."
               % (pb.records, nor))
    out.append("Latent values x1 (primary) and one per subset are N(0,1) and"
               " independent;")
    out.append("P(response in category k or lower) = PHI(b_k + a1*x1 + "
               "a2*x2): a larger")
    out.append("latent value gives lower categories.")
    out.append("Rows are laid out as the program lays out its reports: item "
               "number, then")
    out.append("values (I4,40F7.3).")
    out.append("")
    out.append("")
    out.append("thresholds (factor-analytic metric), compare with "
               "\"final item thresholds\"")
    out.append("")
    out.extend(row(j, tm.gamma[j]) for j in range(1, n + 1))
    out.append("")
    out.append("")
    out.append("loadings (primary, then subsets 1..%d), compare with "
               "\"final item factor loadings\"" % (pb.H - 1))
    out.append("")
    for j in range(1, n + 1):
        lam = [tm.lam1[j]] + [0.0] * (pb.H - 1)
        if pb.subset_of[j]:
            lam[pb.subset_of[j] - 1] = tm.lam2[j]
        out.append(row(j, lam))
    out.append("")
    out.append("")
    out.append("intercepts, compare with %s.PRM" % base_name)
    out.append("")
    out.extend(row(j, tm.b[j]) for j in range(1, n + 1))
    out.append("")
    out.append("slopes (primary, then subsets 1..%d)" % (pb.H - 1))
    out.append("")
    for j in range(1, n + 1):
        a = [tm.a1[j]] + [0.0] * (pb.H - 1)
        if pb.subset_of[j]:
            a[pb.subset_of[j] - 1] = tm.a2[j]
        out.append(row(j, a))
    if pb.rating:
        out.append("")
        out.append("")
        out.append("rating scale: item locations B(J,1)")
        out.append("")
        out.extend(row(j, [tm.loc[j]]) for j in range(1, n + 1))
        out.append("")
        out.append("rating scale: category parameters D(1..%d), mean zero"
                   % (pb.T - 1))
        out.append("")
        out.append("    " + "".join("%7.3f" % v for v in tm.d))
    if pb.imiss and any(not s for s in pb.subset_of[1:]):
        out.append("")
        out.append("IMISS = 1: items %s are in no subset and are excluded "
                   "from the analysis."
                   % ", ".join(str(j) for j in range(1, n + 1)
                               if not pb.subset_of[j]))
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main(argv=None):
    o = parse_args(argv)
    base = o.base[:-4] if o.base.upper().endswith(".DEF") else o.base
    try:
        pb = Problem(o)
        tm = TrueModel(pb, o)
        cols = simulate(pb, tm)
        def_path = base + ".DEF"
        true_path = base + ".TRUE"
        d = os.path.dirname(def_path)
        if d:
            os.makedirs(d, exist_ok=True)
        nor, fmt = write_problem(pb, cols, def_path)
        command = " ".join(shlex.quote(a) for a in
                           (sys.argv[1:] if argv is None else argv))
        write_true(pb, tm, true_path, os.path.basename(base), nor, command)
    except ProblemError as e:
        print("make_problem.py: " + str(e), file=sys.stderr)
        return 2
    print("wrote %s (%d items, %d records, format %s) and %s"
          % (def_path, pb.n_items, nor, fmt, true_path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
