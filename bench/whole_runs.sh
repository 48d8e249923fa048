#!/usr/bin/env bash
# Whole-process timings of the program on the 20,000 records x 60 items x
# 6 subsets x 5 categories problem (3 cycles) and, with --large, the
# 200,000 x 100 x 10 subsets x 5 categories problem (10 cycles): one thread
# pinned to each core in turn (each core's own speed), then the default
# threads unpinned, side by side, with wall and CPU seconds and peak memory.
# Usage: bench/whole_runs.sh BUILD_DIR [--large] [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd)
large=0
[ "${2:-}" = "--large" ] && { large=1; shift; }
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/pelmoran-simulate" -o p20k --records 20000 --items 60 --subsets 6 --categories 5 \
  --cycles 3 --no-scores >/dev/null
problems=(p20k)
if [ "$large" = 1 ]; then
  "$build/pelmoran-simulate" -o p200k --records 200000 --items 100 --subsets 10 --categories 5 \
    --cycles 10 --no-scores >/dev/null
  problems+=(p200k)
fi
# Cycles x records x items x node pairs, for the CPU time per element.
elements() { case $1 in p20k) echo $((3 * 20000 * 60 * 400));; p200k) echo $((10 * 200000 * 100 * 400));; esac; }
time_run() {  # label, problem, command...
  local label=$1 base=$2; shift 2
  for ((i = 1; i <= runs; ++i)); do
    /usr/bin/time -f "%e %U %S %M" -o t.txt "$@" "$base" >/dev/null
    read -r wall user sys peak <t.txt
    awk -v l="$label" -v b="$base" -v w="$wall" -v u="$user" -v s="$sys" -v p="$peak" -v n="$(elements "$base")" \
      'BEGIN { printf "%-22s %-6s wall %7.2f s  cpu %7.2f s  cpu/elem %.3f ns  peak %6.1f MiB\n", l, b, w, u + s, (u + s) * 1e9 / n, p / 1024 }'
  done
}
for base in "${problems[@]}"; do
  for core in $(seq 0 $(($(nproc) - 1))); do
    time_run "1 thread, core $core" "$base" taskset -c "$core" "$build/pelmoran"
  done
  time_run "$(nproc) threads" "$base" "$build/pelmoran"
done
