#!/usr/bin/env python3
"""Whole-process CPU (user + sys) and wall time of one thread against two
threads on the 20,000 records x 60 items x 6 subsets x 5 categories problem
(3 cycles and every statistic after them), the two run alternately so that
a busy machine weighs on both alike. Prints each pair and the medians of
the ratios; the goals are a CPU ratio of at most 1.10 and a wall ratio of at
most 0.60. On a shared machine the figures move from run to run: read the
medians, and the load average printed beside them.

Usage: bench/thread_cpu.py BUILD_DIR [RUNS] [--records N]
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def run(cmd, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    records = "20000"
    if "--records" in args:
        i = args.index("--records")
        records = args[i + 1]
        del args[i:i + 2]
    build = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 5
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(build, "pelmoran-simulate"), "-o", "p20k", "--records",
                        records, "--items", "60", "--subsets", "6", "--categories", "5",
                        "--cycles", "3", "--no-scores"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        program = os.path.join(build, "pelmoran")
        cpu_ratio, wall_ratio = [], []
        for r in range(runs):
            w1, c1 = run([program, "--threads", "1", "p20k"], work)
            w2, c2 = run([program, "--threads", "2", "p20k"], work)
            cpu_ratio.append(c2 / c1)
            wall_ratio.append(w2 / w1)
            print(f"run {r + 1}: 1 thread wall {w1:6.2f} s cpu {c1:6.2f} s | "
                  f"2 threads wall {w2:6.2f} s cpu {c2:6.2f} s | "
                  f"cpu x{c2 / c1:.3f} wall x{w2 / w1:.3f}  (load {os.getloadavg()[0]:.2f})",
                  flush=True)
        print(f"median of {runs}: two threads take x{statistics.median(cpu_ratio):.3f} the CPU "
              f"and x{statistics.median(wall_ratio):.3f} the wall time of one "
              f"(goals: at most 1.10 and 0.60)")


if __name__ == "__main__":
    main()
