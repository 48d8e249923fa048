#!/usr/bin/env bash
# Installs what the build needs, only where it is missing.
#   scripts/setup.sh        the build, the tests and the benchmarks
#   scripts/setup.sh fuzz   also clang and its fuzzing runtime (scripts/fuzz.sh)
#   scripts/setup.sh format also clang-format (scripts/check_format.sh)
# What the package manager prints goes to build/setup.log (or to
# PELMORAN_SETUP_LOG), not to the screen: two lines say what is installed
# and where the log is, and a failure shows the log's last lines.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/logged.sh
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
# Links the test programs (the build falls back to the default linker without it).
command -v ld.lld >/dev/null 2>&1 || need+=(lld)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/include/oneapi/tbb.h ] || need+=(libtbb-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -f /usr/include/eigen3/Eigen/Dense ] || need+=(libeigen3-dev)
# Distribution functions (chi-square, noncentral chi-square) for the fit statistics.
[ -f /usr/include/boost/math/distributions/non_central_chi_squared.hpp ] || need+=(libboost-dev)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
[ -f /usr/include/csv.h ] || need+=(libcsv-dev)
# The report page is checked in a real browser and by tidy.
command -v chromium >/dev/null 2>&1 || need+=(chromium)
command -v tidy >/dev/null 2>&1 || need+=(tidy)
# A one-node Slurm for the study test (tests/tools/study_slurm_test.sh).
command -v slurmctld >/dev/null 2>&1 || need+=(slurmctld)
command -v slurmd >/dev/null 2>&1 || need+=(slurmd)
command -v sbatch >/dev/null 2>&1 || need+=(slurm-client)
command -v munged >/dev/null 2>&1 || need+=(munge)
# The R package (make rpkg): R and the Debian packages of its dependencies;
# roxygen2 writes its NAMESPACE and help pages.
command -v Rscript >/dev/null 2>&1 || need+=(r-base-core)
for r_package in jsonlite processx testthat roxygen2; do
  [ -d "/usr/lib/R/site-library/$r_package" ] || need+=("r-cran-$r_package")
done
if [ "${1:-}" = fuzz ]; then
  command -v clang++-14 >/dev/null 2>&1 || need+=(clang-14)
  compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
    need+=(libclang-rt-14-dev)
fi
if [ "${1:-}" = format ]; then
  command -v clang-format >/dev/null 2>&1 || need+=(clang-format)
fi
if [ ${#need[@]} -gt 0 ]; then
  log=${PELMORAN_SETUP_LOG:-build/setup.log}
  mkdir -p "$(dirname "$log")"
  : >"$log"
  echo "setup: installing ${need[*]} (the package manager's output is in $log)"
  start=$(date +%s)
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  logged "$log" "setup: apt-get update" $SUDO apt-get update
  logged "$log" "setup: apt-get install" \
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"
  echo "setup: installed in $(($(date +%s) - start)) s"
fi
