#!/usr/bin/env bash
# The README's R walk, its lines as the README writes them, run by Rscript
# at the root of a clone after make run: here a scratch folder whose build/
# is the build ctest runs in and whose examples/ is the source tree's, with
# the package of r/pelmoran installed into a library of its own. The walk
# must run without an error or a warning, leave the page, and reach the
# very analysis of the shell walk above it.
#   usage: readme_r_walk_test.sh BUILD_FOLDER
# Exit status 77 (skipped) when R or the package's dependencies are missing.
set -uo pipefail
source="$(cd "$(dirname "$0")/../.." && pwd)"
build=$(cd "$1" && pwd)
rscript=$(command -v Rscript) || { echo "SKIP: no Rscript"; exit 77; }
Rscript -e 'quit(status = !all(vapply(c("jsonlite", "processx"), requireNamespace, TRUE, quietly = TRUE)))' ||
  { echo "SKIP: R lacks jsonlite or processx"; exit 77; }
source "$source/tests/scripts/checks.sh"

walk=$(awk '/^From R, the same walk/ { found = 1; next }
            found && /^    / { print substr($0, 5); inside = 1; next }
            inside { exit }' "$source/README.md")
[ -n "$walk" ] || { echo "FAIL: no R walk found in README.md"; exit 1; }
echo "$walk" | grep -q '^library(pelmoran)' || fail "the R walk does not load the package"

mkdir -p "$scratch/library" "$scratch/clone"
R CMD INSTALL --no-docs --no-html --library="$scratch/library" "$source/r/pelmoran" \
  >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; echo "FAIL: R CMD INSTALL"; exit 1; }
clone=$scratch/clone
ln -s "$build" "$clone/build"
ln -s "$source/examples" "$clone/examples"
echo "$walk" >"$scratch/walk.R"
# Neither PELMORAN_BIN nor a PATH holding the programs: the walk's own
# option must find them.
(cd "$clone" && env -u PELMORAN_BIN R_LIBS="$scratch/library" PATH=/usr/bin:/bin \
  "$rscript" "$scratch/walk.R" >"$scratch/out" 2>"$scratch/err")
status=$?
[ "$status" -eq 0 ] || fail "the R walk stopped with status $status: $(cat "$scratch/err")"
grep -qi 'warning' "$scratch/err" && fail "the R walk warns: $(cat "$scratch/err")"
for f in survey.json survey.html survey.scores.csv; do
  [ -f "$clone/walk-r/$f" ] || fail "the R walk left no walk-r/$f"
done
grep -q 'Is it one scale' "$scratch/out" || fail "summary(fit) printed no dimensionality"
grep -q 'unidimensional' "$scratch/out" || fail "anova printed no comparison"

# The shell walk's analysis of the same file: the estimates, fit and
# scores of the two results files are the same to the bit (only the
# titles, which name the data file, may differ).
mkdir -p "$scratch/shell"
(cd "$scratch/shell" &&
  "$build/pelmoran-prepare" "$source/examples/survey/survey.csv" -o survey --id id \
    --subset A=A1-A5 --subset C=C1-C5 --scores >/dev/null &&
  "$build/pelmoran" --accelerate --tolerance 0.0001 --quiet survey) ||
  fail "the shell walk's analysis did not run"
python3 - "$scratch/shell/survey.json" "$clone/walk-r/survey.json" <<'PY' || fail "the R walk's results differ from the shell walk's"
import json, sys
shell, r = (json.load(open(path)) for path in sys.argv[1:])
for key in ("items", "fit", "scores", "dimensionality", "descriptives"):
    if shell[key] != r[key]:
        print(f"results differ in '{key}'")
        sys.exit(1)
if shell["problem"]["data_digest"] != r["problem"]["data_digest"]:
    print("the data digests differ")
    sys.exit(1)
PY

# The package's copy of the survey, which its vignette and tests read, is
# the file of examples/.
cmp -s "$source/r/pelmoran/inst/extdata/survey.csv" "$source/examples/survey/survey.csv" ||
  fail "r/pelmoran/inst/extdata/survey.csv is not examples/survey/survey.csv"

finish "README R walk"
