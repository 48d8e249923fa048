#!/usr/bin/env bash
# The README's first walk, its commands as the README writes them, pasted
# into a shell at the root of a clone after make run: here a scratch
# folder whose build/ is the build ctest runs in and whose examples/ is
# the source tree's. xdg-open is a stand-in that notes the file it was
# asked to open. Every command must succeed and leave the files it names.
#   usage: readme_walk_test.sh BUILD_FOLDER
set -uo pipefail
source="$(cd "$(dirname "$0")/../.." && pwd)"
build=$1
source "$source/tests/scripts/checks.sh"

# The first indented block after the paragraph that starts the walk.
walk=$(awk '/^From a CSV file of answers/ { found = 1; next }
            found && /^    / { print substr($0, 5); inside = 1; next }
            inside { exit }' "$source/README.md")
[ -n "$walk" ] || { echo "FAIL: no walk found in README.md"; exit 1; }
echo "$walk" | grep -q '^pelmoran-prepare ' || fail "the walk has no pelmoran-prepare line"

clone=$scratch/clone
mkdir -p "$clone" "$scratch/bin"
ln -s "$build" "$clone/build"
ln -s "$source/examples" "$clone/examples"
cat >"$scratch/bin/xdg-open" <<STUB
#!/bin/bash
realpath "\$1" >>"$scratch/opened"
STUB
chmod +x "$scratch/bin/xdg-open"

(cd "$clone" && PATH=$scratch/bin:$PATH bash -e -c "$walk" >"$scratch/out" 2>"$scratch/err")
status=$?
[ "$status" -eq 0 ] || fail "the walk stopped with status $status: $(cat "$scratch/err")"
# Every file a pelmoran-report line of the walk asks for is there, in the
# folder the walk went to, and the page is what xdg-open was given.
base=$(echo "$walk" | sed -n 's/^pelmoran-report \([^ ]*\).*/\1/p')
folder=$(echo "$walk" | sed -n 's/.*&& cd \([^ ]*\)$/\1/p')
for f in "$base.DEF" "$base.OUT" "$base.json" "$base.SCR" "$base.html" "$base.scores.csv"; do
  [ -f "$clone/$folder/$f" ] || fail "the walk left no $folder/$f"
done
[ "$(cat "$scratch/opened" 2>/dev/null)" = "$(realpath "$clone/$folder/$base.html")" ] ||
  fail "xdg-open was not given the page: $(cat "$scratch/opened" 2>/dev/null)"
grep -q 'warning' "$scratch/err" && fail "the walk warns: $(cat "$scratch/err")"
# The data file as shipped: an id column, the items the walk names, some
# answers missing.
csv=$source/examples/survey/survey.csv
[ "$(head -1 "$csv" | tr -d '\r')" = "id,A1,A2,A3,A4,A5,C1,C2,C3,C4,C5" ] || fail "survey.csv's header"
grep -Eq ',,|,$' "$csv" || fail "survey.csv has no missing answer"
python3 "$source/examples/survey/make_survey.py" | cmp -s - "$csv" ||
  fail "survey.csv is not what make_survey.py writes"

# Every program the READMEs name by a path after make run is there: build/X
# from the root, ../X from build/run or build/timing.
for readme in README.md examples/README.md examples/*/README.md; do
  for word in $(grep -oE '(build/[A-Za-z0-9_./-]*|\.\./)pelmoran[a-z-]*' "$source/$readme" | sort -u); do
    program=$build/${word#build/}
    [ "${word#../}" != "$word" ] && program=$build/${word#../}
    [ -x "$program" ] || fail "$readme names $word, which make run does not build"
  done
done

finish "README walk"
