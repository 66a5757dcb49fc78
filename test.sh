#!/usr/bin/env bash
# Builds Mervanta and runs every test (installing what is missing).
#   ./test.sh             the normal suite
#   ./test.sh --sanitize  the suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# MERVANTA_BUILD_DIR names another build directory; MERVANTA_JOBS the parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
source scripts/pg_cluster.sh

build=build-tests
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVANTA_WERROR=ON)
packages=("${MERVANTA_PACKAGES[@]}" "${MERVANTA_TEST_PACKAGES[@]}")
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  packages+=("${MERVANTA_CLANG_PACKAGES[@]}")
  options=(-DCMAKE_BUILD_TYPE=Debug -DMERVANTA_WERROR=ON -DMERVANTA_SANITIZE=ON -DMERVANTA_BUILD_BENCH=OFF
           -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
ensure_packages "${packages[@]}"

build=${MERVANTA_BUILD_DIR:-$build}
jobs=${MERVANTA_JOBS:-$(nproc)}
cmake -S . -B "$build" "${options[@]}"
cmake --build "$build" -j"$jobs"
# The shared-register tests run against a throw-away PostgreSQL cluster; if it cannot
# start, the suite fails.
pg_cluster_start
trap pg_cluster_stop EXIT
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs"
