#!/usr/bin/env bash
# Peak memory of pelmoran-prepare on generated data files of four shapes,
# and of pelmoran-check on the problem files it writes, each as a multiple
# of its input file's size (both should stay well under 10), with the time
# taken. The shapes: two one-digit answers a row (the most cells per byte),
# an id, one answer and a weight a row, 40 answers with an id a row, and a
# wide file of 5,000 items.
# Usage: bench/tool_memory.sh BUILD_DIR [ROWS]   (ROWS scales the first three; default 2000000)
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${2:-2000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
awk -v n="$rows" 'BEGIN { srand(1); print "x,y";
  for (r = 0; r < n; ++r) printf "%d,%d\n", 1 + int(rand() * 3), 1 + int(rand() * 2) }' >two.csv
awk -v n="$rows" 'BEGIN { srand(2); print "id,x,w";
  for (r = 0; r < n; ++r) printf "%d,%d,1\n", r, 1 + int(rand() * 3) }' >narrow.csv
awk -v n="$((rows / 8))" 'BEGIN { srand(3); printf "id"; for (j = 1; j <= 40; ++j) printf ",Q%d", j;
  print ""; for (r = 0; r < n; ++r) { printf "p%d", r;
  for (j = 1; j <= 40; ++j) printf ",%d", 1 + int(rand() * 5); print "" } }' >answers.csv
awk 'BEGIN { srand(4); for (j = 0; j < 5000; ++j) printf "%sI%d", (j ? "," : ""), j; print "";
  for (r = 0; r < 400; ++r) { for (j = 0; j < 5000; ++j) printf "%s%d", (j ? "," : ""),
  1 + int(rand() * 3); print "" } }' >wide.csv
measure() {  # label, input file, command...
  local label=$1 input=$2; shift 2
  /usr/bin/time -f "%e %M" -o t.txt "$@" >/dev/null 2>&1 || true
  read -r wall peak <t.txt
  local size
  size=$(stat -c %s "$input")
  awk -v l="$label" -v s="$size" -v p="$peak" -v w="$wall" \
    'BEGIN { printf "%-24s %9.1f MB in %9.1f MB peak %6.2f x  %6.2f s\n", l, s / 1048576,
             p / 1024, p * 1024 / s, w }'
}
for shape in two narrow answers wide; do
  options=()
  case $shape in narrow) options=(--id id --weight w) ;; answers) options=(--id id) ;; esac
  measure "prepare $shape" "$shape.csv" "$build/pelmoran-prepare" "$shape.csv" -o "$shape" "${options[@]}"
  measure "check $shape" "$shape.DEF" "$build/pelmoran-check" "$shape"
done
