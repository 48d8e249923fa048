#!/usr/bin/env bash
# Builds the R package of r/pelmoran into a tarball and checks the tarball
# (R CMD check --no-manual) with its tests run against the programs of the
# build folder. The vignette is built when knitr, rmarkdown and pandoc are
# there, else left out. A check that ends on an ERROR or a WARNING fails.
#   usage: scripts/rpkg_check.sh [BUILD_FOLDER]   (default build)
# R's output goes to BUILD_FOLDER/rpkg/rpkg.log; the check's own files
# stay in BUILD_FOLDER/rpkg/pelmoran.Rcheck.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/logged.sh
root=$PWD
build=$(cd "${1:-build}" && pwd)
out=$build/rpkg
rm -rf "$out"
mkdir -p "$out"
log=$out/rpkg.log
: >"$log"
export PELMORAN_BIN=$build
build_options=()
check_options=(--no-manual)
if ! Rscript -e 'quit(status = !(requireNamespace("knitr", quietly = TRUE) && requireNamespace("rmarkdown", quietly = TRUE) && rmarkdown::pandoc_available()))' >/dev/null 2>&1; then
  echo "rpkg: knitr, rmarkdown or pandoc missing: the vignette is left out"
  build_options+=(--no-build-vignettes)
  check_options+=(--ignore-vignettes --no-build-vignettes)
fi
start=$(date +%s)
(cd "$out" && logged "$log" "R CMD build" R CMD build "${build_options[@]}" "$root/r/pelmoran")
tarball=$(ls "$out"/pelmoran_*.tar.gz)
(cd "$out" && logged "$log" "R CMD check" \
  env _R_CHECK_FORCE_SUGGESTS_=false R CMD check "${check_options[@]}" "$tarball")
status=$(grep '^Status:' "$out/pelmoran.Rcheck/00check.log" || echo "Status: unknown")
echo "rpkg: R CMD check of $(basename "$tarball") in $(($(date +%s) - start)) s: ${status#Status: }"
grep -E '^\* checking .*\.\.\. (NOTE|WARNING|ERROR)' "$out/pelmoran.Rcheck/00check.log" || true
case "$status" in
  *ERROR* | *WARNING* | *unknown*)
    echo "rpkg: the check failed; see $out/pelmoran.Rcheck/00check.log" >&2
    exit 1
    ;;
esac
