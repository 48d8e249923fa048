#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as the .clang-format at
# the root says, naming each file that is not; with --fix, lays them out.
# Another clang-format version may lay out the same code differently: the
# tree follows the one scripts/setup.sh installs (Debian's, 14).
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cc' '*.h' '*.cpp' '*.hpp')
else
  mapfile -t files < <(find src tests fuzz bench \( -name '*.cc' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) | sort)
fi
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  printf 'format: not laid out as .clang-format says (make format fixes it): %s\n' "${bad[@]}"
  exit 1
fi
echo "format: ${#files[@]} files laid out as .clang-format says"
