#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UBSan) in fuzz-build/ and runs
# each one for the given number of seconds (default 60), all targets side by side.
#   ./fuzz.sh [seconds] [target...]
# Each target starts from the seeds its code writes and the inputs committed under
# fuzz/corpus/<target>/; new inputs collect in fuzz-build/corpus/<target>/. An input that
# crashes, leaks, hangs or breaks a property lands in fuzz-build/findings/<target>/; copy
# it into fuzz/corpus/<target>/ with the fix, so the normal suite replays it.
# MERVANTA_JOBS limits the targets run at once (default: all cores).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh

seconds=${1:-60}
shift || true
ensure_packages "${MERVANTA_PACKAGES[@]}" "${MERVANTA_CLANG_PACKAGES[@]}"

build=fuzz-build
jobs=${MERVANTA_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVANTA_WERROR=ON \
  -DMERVANTA_FUZZ=ON -DMERVANTA_SANITIZE=ON -DMERVANTA_BUILD_TESTS=OFF -DMERVANTA_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$jobs"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <("$build/fuzz/mervanta_fuzz_seeds" --list)
fi

export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() {
  local name=$1
  local seeds="$build/seeds/$name" corpus="$build/corpus/$name" findings="$build/findings/$name"
  rm -rf "$seeds" "$findings"
  mkdir -p "$seeds" "$corpus" "$findings" "fuzz/corpus/$name"
  "$build/fuzz/mervanta_fuzz_seeds" "$name" "$seeds"
  # Each target runs in its own working directory: the readers write their temporary
  # files beside the program.
  local work="$build/work/$name"
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && exec "../../fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
     -max_len=262144 -print_final_stats=1 -artifact_prefix="$PWD/../../findings/$name/" \
     "../../corpus/$name" "../../seeds/$name" "../../../fuzz/corpus/$name") >"$build/$name.log" 2>&1 || true
}

running=0
for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$name" ]; then
    echo "no fuzz target $name" >&2
    exit 2
  fi
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

# One line per target: executions, coverage, features, corpus size, findings.
status=0
printf '%-18s %12s %8s %8s %8s %s\n' target executions cov ft corpus findings
for name in "${targets[@]}"; do
  log="$build/$name.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  last=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(sed -n 's/.*corp: \([0-9]*\).*/\1/p' <<<"$last")
  found=$(find "$build/findings/$name" -type f 2>/dev/null | wc -l)
  printf '%-18s %12s %8s %8s %8s %s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corpus:-?}" "$found"
  if [ "$found" -ne 0 ] || ! grep -q 'Done [0-9]* runs' "$log"; then
    status=1
    echo "  see $log and $build/findings/$name/" >&2
  fi
done
exit $status
