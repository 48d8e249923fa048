#!/usr/bin/env bash
# The README's comparison of four structures, its commands as the README
# writes them, pasted into a shell at the root of a clone after make run:
# here a scratch folder whose build/ is the build ctest runs in and whose
# examples/ is the source tree's. Every command must succeed without a
# warning; compare's table and tests must carry the figures of the four
# results files, recomputed here from BASE.json.
#   usage: readme_structures_walk_test.sh BUILD_FOLDER
set -uo pipefail
source="$(cd "$(dirname "$0")/../.." && pwd)"
build=$1
source "$source/tests/scripts/checks.sh"

walk=$(awk '/^Four structures of one questionnaire/ { found = 1; next }
            found && /^    / { print substr($0, 5); inside = 1; next }
            inside { exit }' "$source/README.md")
[ -n "$walk" ] || { echo "FAIL: no comparison of structures found in README.md"; exit 1; }
echo "$walk" | grep -q '^pelmoran-compare ' || fail "the walk has no pelmoran-compare line"

clone=$scratch/clone
mkdir -p "$clone"
ln -s "$build" "$clone/build"
ln -s "$source/examples" "$clone/examples"
(cd "$clone" && bash -e -c "$walk" >"$scratch/out" 2>"$scratch/err")
status=$?
[ "$status" -eq 0 ] || fail "the walk stopped with status $status: $(cat "$scratch/err")"
grep -q 'warning' "$scratch/err" && fail "the walk warns: $(cat "$scratch/err")"

folder=$(echo "$walk" | sed -n 's/.*&& cd \([^ ]*\)$/\1/p')
here=$clone/$folder
for fit in uni corr second bifactor; do
  [ -f "$here/$fit.json" ] || fail "the walk left no $folder/$fit.json"
done
for f in corr.structure.json second.structure.json corr.structure-scores.csv; do
  [ -f "$here/$f" ] || fail "the walk left no $folder/$f"
done
[ -f "$here/bifactor.structure.json" ] && fail "the bi-factor fit has a structure file"

# compare's lines against the results files: each fit's row, and each
# nested pair's LR = 2 (log L larger - log L smaller) on the difference of
# the free parameters.
python3 - "$here" "$scratch/out" <<'PY' || fail "compare's table or tests disagree with the results files"
import json, re, sys
here, out = sys.argv[1], open(sys.argv[2]).read()
fit = {b: json.load(open(f"{here}/{b}.json"))["fit"] for b in ("uni", "corr", "second", "bifactor")}
bad = []
for b, f in fit.items():
    row = re.search(rf"^{b} +graded, [a-z -]+? +(-?\d+\.\d+) +(\d+) +(\d+\.\d+)\*? +(\d+\.\d+)\*?", out, re.M)
    if not row:
        bad.append(f"no row for {b}")
        continue
    if abs(float(row[1]) - f["log_likelihood"]) > 0.0005: bad.append(f"{b}: log-likelihood {row[1]}")
    if int(row[2]) != f["free_parameters"]: bad.append(f"{b}: parameters {row[2]}")
    if abs(float(row[3]) - f["aic"]) > 0.005: bad.append(f"{b}: AIC {row[3]}")
    if abs(float(row[4]) - f["bic"]) > 0.005: bad.append(f"{b}: BIC {row[4]}")
    if not f["converged"]: bad.append(f"{b} has not converged")
for small, large in (("uni", "second"), ("uni", "corr"), ("uni", "bifactor"), ("second", "bifactor")):
    test = re.search(rf"^{small} within {large} \([^)]*\): LR = (\d+\.\d+), df = (\d+)", out, re.M)
    if not test:
        bad.append(f"no test of {small} within {large}")
        continue
    lr = 2 * (fit[large]["log_likelihood"] - fit[small]["log_likelihood"])
    df = fit[large]["free_parameters"] - fit[small]["free_parameters"]
    if abs(float(test[1]) - lr) > 0.0005: bad.append(f"{small} within {large}: LR {test[1]}, not {lr:.3f}")
    if int(test[2]) != df: bad.append(f"{small} within {large}: df {test[2]}, not {df}")
if not re.search(r"^second and corr \(equivalent models", out, re.M):
    bad.append("second and corr are not shown as equivalent")
if re.search(r"^(second within corr|corr within second)", out, re.M):
    bad.append("a test of the equivalent models")
if abs(fit["second"]["log_likelihood"] - fit["corr"]["log_likelihood"]) > 0.5:
    bad.append("the equivalent models reach different maxima")
if bad: print("\n".join(bad))
sys.exit(1 if bad else 0)
PY

# The scores file: a row per person with the id, a column pair per subscale.
scores=$here/corr.structure-scores.csv
[ "$(head -1 "$scores")" = "record,id,M,M_sd,S,S_sd,E,E_sd" ] || fail "the scores file's header: $(head -1 "$scores")"
[ "$(sed -n 2p "$scores" | cut -d, -f1,2)" = "1,R001" ] || fail "the scores file's first record"
[ "$(wc -l <"$scores")" -eq 401 ] || fail "the scores file has not 400 records"

csv=$source/examples/scales/scales.csv
python3 "$source/examples/scales/make_scales.py" | cmp -s - "$csv" ||
  fail "scales.csv is not what make_scales.py writes"

finish "README comparison of structures"
