#!/usr/bin/env python3
"""Plain EM against --accelerate, side by side in one run.

For each problem: cycles, whole-process wall time and CPU time (user +
system: on a loaded machine the wall time of a short run is mostly waiting
for a core) to a largest change of 0.0001, plain and accelerated, their
ratios, and how far each end lies from
the fixed point (a plain run continued to 1e-7): the relative difference of
the log-likelihoods and the largest difference of any intercept or slope.

    python3 bench/accelerate.py [--build build] [--repeats 3] [--quick] [--only NAME ...]

--quick leaves out the 20,000 x 60 problem. The problems:
  survey    the README's walk: examples/survey through pelmoran-prepare
  big5      a stand-in with the Big Five inventory's shape: 2,800 x 25
            six-category items in 5 subsets, 10% of answers missing
  p20k      20,000 records x 60 five-category items in 6 subsets
  binary    two categories, 1,000 records, 12 items in 3 subsets
            (seeds 1..5: the fits that converge slowly)
  rating    the shipped rating-scale example
  unidim    the shipped unidimensional example
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def set_cycles(def_path, cycles):
    """The problem's NIT set to `cycles` (the control record is line 3)."""
    with open(def_path, newline="") as f:
        lines = f.read().split("\n")
    fields = lines[2].split()
    # N T H, the H-1 specific subsets' counts, NOR, NIT, ...
    h = int(fields[2])
    fields[h + 3] = str(cycles)
    lines[2] = " ".join(fields) + ("\r" if lines[2].endswith("\r") else "")
    with open(def_path, "w", newline="") as f:
        f.write("\n".join(lines))


def make_problems(build, work, quick):
    sim = os.path.join(build, "pelmoran-simulate")
    problems = {}
    d = os.path.join(work, "survey")
    os.makedirs(d)
    run([os.path.join(build, "pelmoran-prepare"), os.path.join(ROOT, "examples/survey/survey.csv"),
         "-o", "survey", "--id", "id", "--subset", "A=A1-A5", "--subset", "C=C1-C5", "--scores"], d)
    problems["survey"] = (d, "survey")
    problems = {
        "big5": ["--records", "2800", "--items", "25", "--subsets", "5", "--categories", "6",
                 "--missing", "0.1", "--seed", "5"],
        "binary-1": ["--records", "1000", "--items", "12", "--subsets", "3", "--categories", "2",
                     "--seed", "1"],
        "binary-2": ["--records", "1000", "--items", "12", "--subsets", "3", "--categories", "2",
                     "--seed", "2"],
        "binary-3": ["--records", "1000", "--items", "12", "--subsets", "3", "--categories", "2",
                     "--seed", "3"],
    }
    if not quick:
        problems["p20k"] = ["--records", "20000", "--items", "60", "--subsets", "6", "--categories",
                         "5", "--seed", "1"]
    for name, args in problems.items():
        d = os.path.join(work, name)
        os.makedirs(d)
        run([sim, "-o", name, "--no-scores"] + args, d)
        problems[name] = (d, name)
    for name in ("rating", "unidim", "bifactor"):
        d = os.path.join(work, name)
        os.makedirs(d)
        shutil.copy(os.path.join(ROOT, "examples", name, name + ".DEF"), d)
        problems[name] = (d, name)
    for d, base in problems.values():
        set_cycles(os.path.join(d, base + ".DEF"), 5000)
    return problems


def estimates(path):
    r = json.load(open(path))
    values = []
    for it in r["items"]:
        values += [x for x in it["A"] + it["B"] if x is not None]
    values += [x for x in (r.get("D") or []) if x is not None]
    return r["iterations"], values


def child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def fit(build, d, base, options):
    start, cpu = time.perf_counter(), child_cpu()
    run([os.path.join(build, "pelmoran"), "--quiet", "--threads", "1"] + options + [base], d)
    seconds = time.perf_counter() - start
    fit.cpu = child_cpu() - cpu
    iterations, values = estimates(os.path.join(d, base + ".json"))
    return len(iterations), seconds, iterations[-1]["log_likelihood"], values


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--only", nargs="*", help="run only these problems")
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    work = tempfile.mkdtemp(prefix="accelerate.")
    try:
        problems = make_problems(a.build, work, a.quick)
        print(f"{'problem':10} {'plain':>6} {'accel':>6} {'cycles':>7} {'wall':>6} {'cpu':>6}"
              f" {'dlogL plain':>12} {'dlogL accel':>12} {'dest plain':>11} {'dest accel':>11}")
        cycle_ratios, wall_ratios = [], []
        for name, (d, base) in problems.items():
            if a.only and name not in a.only:
                continue
            _, _, ll_fix, fixed = fit(a.build, d, base, ["--tolerance", "1e-7"])
            walls = {"plain": [], "accel": []}
            cpus = {"plain": [], "accel": []}
            for _ in range(a.repeats):
                # Side by side, alternating, so that the machine's load falls on both.
                for kind, extra in (("plain", []), ("accel", ["--accelerate"])):
                    n, s, ll, est = fit(a.build, d, base, ["--tolerance", "0.0001"] + extra)
                    walls[kind].append(s)
                    cpus[kind].append(fit.cpu)
                    if kind == "plain":
                        n_plain, ll_plain, est_plain = n, ll, est
                    else:
                        n_acc, ll_acc, est_acc = n, ll, est
            cr = n_acc / n_plain
            wr = statistics.median(walls["accel"]) / statistics.median(walls["plain"])
            pr = statistics.median(cpus["accel"]) / statistics.median(cpus["plain"])
            cycle_ratios.append(cr)
            wall_ratios.append(wr)
            dl = lambda ll: abs(ll - ll_fix) / abs(ll_fix)
            de = lambda est: max(abs(x - y) for x, y in zip(est, fixed))
            print(f"{name:10} {n_plain:6d} {n_acc:6d} {cr:7.3f} {wr:6.3f} {pr:6.3f}"
                  f" {dl(ll_plain):12.2e} {dl(ll_acc):12.2e} {de(est_plain):11.2e}"
                  f" {de(est_acc):11.2e}")
            sys.stdout.flush()
        print(f"median ratio of cycles {statistics.median(cycle_ratios):.3f} (goal <= 0.333),"
              f" of wall time {statistics.median(wall_ratios):.3f} (goal <= 0.5)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
