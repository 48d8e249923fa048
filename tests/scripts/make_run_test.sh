#!/usr/bin/env bash
# make run on a machine that lacks packages: at most 40 lines on the
# screen, the package manager's output in the log the screen names, every
# file the closing list names present; and a package installation that
# fails shows the log's last lines and stops with its status.
#
# The machine is made to lack chromium and tidy by a PATH of links to
# every other program, with a stand-in apt-get that prints as much as a
# real installation does. The build is the one ctest runs in (argument 1),
# already complete, so the build step has nothing to do.
#   usage: make_run_test.sh BUILD_FOLDER
set -uo pipefail
source="$(cd "$(dirname "$0")/../.." && pwd)"
build=$1
source "$source/tests/scripts/checks.sh"

# A PATH without chromium, tidy and apt-get; $1 is the stand-in apt-get.
fresh_path() {
  local bin=$scratch/bin-$2
  mkdir -p "$bin"
  IFS=: read -ra dirs <<<"$PATH"
  for d in "${dirs[@]}"; do
    # The first of a name on the PATH wins, as in the shell: ln leaves a
    # name already linked as it is.
    [ -d "$d" ] && find "$d" -maxdepth 1 -mindepth 1 \
      ! -name chromium ! -name chromium-browser ! -name tidy ! -name apt-get -print0 |
      xargs -0 -r ln -s -t "$bin" 2>/dev/null
  done
  printf '%s\n' '#!/bin/bash' "$1" >"$bin/apt-get"
  printf '%s\n' '#!/bin/bash' 'exec "$@"' >"$bin/sudo"
  chmod +x "$bin/apt-get" "$bin/sudo"
  echo "$bin"
}

# 1. The whole make run: setup installs (the stand-in prints 600 lines),
# the build is up to date, the example runs.
noisy='for i in $(seq 1 300); do echo "apt-get $1: line $i"; done'
path=$(fresh_path "$noisy" noisy)
out=$scratch/run.out
(cd "$source" && PATH=$path PELMORAN_BUILD=$build PELMORAN_SETUP_LOG=$scratch/setup.log \
  bash scripts/run_example.sh bifactor 2 >"$out" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "make run ended with status $status: $(cat "$out")"
lines=$(wc -l <"$out")
[ "$lines" -le 40 ] || fail "make run printed $lines lines, more than 40: $(cat "$out")"
grep -q "setup: installing chromium tidy (the package manager's output is in $scratch/setup.log)" "$out" ||
  fail "the set-up line does not name the packages and the log: $(head -5 "$out")"
[ "$(grep -c 'apt-get install: line' "$scratch/setup.log")" -eq 300 ] ||
  fail "the log lacks the installation's output"
grep -q 'apt-get' "$out" && fail "the package manager's output reached the screen"
grep -q "(log: $build/build.log)" "$out" || fail "the build's log is not named"
[ -f "$build/build.log" ] || fail "no $build/build.log"
# Every file of the closing list is there.
listed=$(sed -n '/^Results are in /,/^Open /p' "$out" | sed '1d;$d' | sed 's/^   [a-z]* *//')
[ "$(echo $listed | wc -w)" -ge 10 ] || fail "the closing list names few files: $listed"
for f in $listed; do [ -f "$build/run/$f" ] || fail "listed but missing: $f"; done
html=$(sed -n 's/^Open \(.*\) in a browser.*/\1/p' "$out")
[ -f "$html" ] || fail "the page it names is not there: $html"
# The example runs to convergence, and the page says so.
grep -q '^   converged: ' "$out" || fail "make run did not say the run converged: $(cat "$out")"
grep -q 'Not converged' "$html" && fail "the page of make run says Not converged"

# 2. The installation fails after 200 lines: the last of them show, on
# standard error, and the run stops with apt-get's status.
broken='[ "$1" = install ] || exit 0; for i in $(seq 1 200); do echo "unpacking $i"; done; exit 100'
path=$(fresh_path "$broken" broken)
(cd "$source" && PATH=$path PELMORAN_BUILD=$build PELMORAN_SETUP_LOG=$scratch/broken.log \
  bash scripts/run_example.sh bifactor 2 >"$scratch/broken.out" 2>"$scratch/broken.err")
status=$?
[ "$status" -eq 100 ] || fail "a failed installation ended with status $status, not 100"
grep -q "setup: apt-get install failed (status 100); the last lines of $scratch/broken.log:" \
  "$scratch/broken.err" || fail "no failure line: $(cat "$scratch/broken.err")"
grep -q '^   | unpacking 200$' "$scratch/broken.err" || fail "the log's last line is not shown"
grep -q 'unpacking 150$' "$scratch/broken.err" && fail "more than the log's tail is shown"
grep -q '== 2/4' "$scratch/broken.out" && fail "the build went on after the failed set-up"
lines=$(cat "$scratch/broken.out" "$scratch/broken.err" | wc -l)
[ "$lines" -le 40 ] || fail "the failed run printed $lines lines"

finish "make run"
