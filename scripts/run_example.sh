#!/usr/bin/env bash
# make run: sets up, builds the programs (not the tests), runs an example
# through pelmoran and pelmoran-report in build/run/, and says where the
# results are. The build's own output goes to build/build.log.
set -euo pipefail
cd "$(dirname "$0")/.."
example=${1:-bifactor}
jobs=${2:-2}
def=examples/$example/$example.DEF
[ -f "$def" ] || { echo "make run: no example '$example' (examples/ has: $(ls examples | grep -v '\.md$' | tr '\n' ' '))" >&2; exit 2; }

seconds() { echo $(( $(date +%s) - $1 )); }
failed() { echo "make run: $1 failed; the last lines of $2:" >&2; tail -n 20 "$2" >&2; exit 1; }

echo "== 1/4 set-up: checking the packages the build needs"
bash scripts/setup.sh

echo "== 2/4 building the programs (Release) in build/, not the tests"
start=$(date +%s)
mkdir -p build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >build/build.log 2>&1 || failed "configuring" build/build.log
cmake --build build -j "$jobs" --target programs >>build/build.log 2>&1 || failed "building" build/build.log
echo "   built in $(seconds "$start") s"

echo "== 3/4 pelmoran $example: the analysis (its screen output is in build/run/$example.screen)"
mkdir -p build/run
cp "$def" build/run/
cd build/run
start=$(date +%s)
../pelmoran "$example" >"$example.screen" 2>&1 || failed "pelmoran $example" "$example.screen"
grep -E '^ ?iteration' "$example.screen" | sed -n '1p;$p' | sed 's/^ */   /'
grep -E 'chi square =' "$example.screen" | sed 's/^ */   /'
echo "   finished in $(seconds "$start") s"

echo "== 4/4 pelmoran-report $example: tables and the page of figures"
../pelmoran-report -q "$example" || failed "pelmoran-report $example" /dev/null

echo
echo "Results are in $(pwd)/"
for f in "$example".DEF "$example".screen "$example".OUT "$example".SCR "$example".PRM "$example".ICC quad "$example".json \
         "$example".*.csv "$example".html; do
  [ -f "$f" ] && printf '   %-28s %s\n' "$f" "$(stat -c %s "$f") bytes"
done
echo "Open $(pwd)/$example.html in a browser for the figures."
